import { useAppSettings, useProjectActions } from "../state/AppContext";
import { useT } from "../i18n/useT";
import { ProjectSidebar } from "./ProjectSidebar";
import { ProjectWorkspace } from "./ProjectWorkspace";
import { LanguageOptions, ThemeOptions } from "./SettingOptions";

export function AppShell() {
  // Neither part changes with an edit of the open project, so the shell and its top bar are
  // left alone while the workspace renders again.
  const { ready, language, setLanguage, theme, setTheme } = useAppSettings();
  const { openProjectId } = useProjectActions();
  const t = useT();

  if (!ready) return <div className="app-shell" />;

  return (
    <div className="app-shell">
      <header className="topbar">
        <div className="brand">
          <span className="logo">Q</span>
          <span>{t("app.title")}</span>
        </div>
        <div className="spacer" />
        <label className="row gap8 small muted">
          {t("settings.language")}
          <select
            className="select"
            style={{ width: 110 }}
            value={language}
            onChange={(e) => setLanguage(e.target.value)}
          >
            <LanguageOptions />
          </select>
        </label>
        <label className="row gap8 small muted">
          {t("settings.theme")}
          <select className="select" style={{ width: 130 }} value={theme} onChange={(e) => setTheme(e.target.value)}>
            <ThemeOptions />
          </select>
        </label>
      </header>
      <ProjectSidebar />
      <main className="main">
        {openProjectId !== null ? (
          <ProjectWorkspace />
        ) : (
          <>
            <h1 style={{ margin: "0 0 4px", fontSize: 22 }}>{t("nav.projects")}</h1>
            <p className="muted" style={{ marginTop: 0 }}>
              {t("app.subtitle")}
            </p>
          </>
        )}
      </main>
    </div>
  );
}
