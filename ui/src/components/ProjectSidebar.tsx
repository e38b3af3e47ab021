import { useRef, useState, type ChangeEvent } from "react";
import { useApp, useAppSettings, useProjectActions } from "../state/AppContext";
import { useT } from "../i18n/useT";
import { formatDate } from "../lib/dates";
import { downloadProject, projectFromImport } from "../lib/projectFile";
import { SnapshotButton } from "./SnapshotButton";

const snapshotButtonStyle = { position: "absolute", top: 6, right: 6, padding: 4 } as const;

/** Downloads the open project as it stands, so it reads the whole context. */
function DownloadButton({ label }: { label: string }) {
  const { currentProject } = useApp();
  return (
    <button
      type="button"
      className="btn small"
      disabled={!currentProject}
      onClick={() => currentProject && downloadProject(currentProject)}
    >
      ⬇ {label}
    </button>
  );
}

// The list reads the parts of the context that an edit of the open project leaves alone; only
// the download and snapshot buttons, which act on the project as it stands, read all of it.
export function ProjectSidebar() {
  const { language } = useAppSettings();
  const { projectList, openProjectId, createProject, openProject, deleteProject, saveProject } = useProjectActions();
  // Nothing in the page asks for a deletion yet, so the confirmation row stays hidden.
  const [pendingDeleteId, setPendingDeleteId] = useState<string | null>(null);
  const chooser = useRef<HTMLInputElement>(null);
  const t = useT();

  async function onImport(event: ChangeEvent<HTMLInputElement>) {
    const input = event.currentTarget;
    const file = input.files?.[0];
    input.value = "";
    if (!file) return;
    let text: string;
    try {
      text = await file.text();
    } catch {
      return;
    }
    const project = projectFromImport(text, file.name);
    if (!project) return;
    await saveProject(project);
    await openProject(project.id);
  }

  return (
    <aside className="sidebar">
      <h2>{t("nav.projects")}</h2>
      <button type="button" className="new-project-btn" onClick={() => void createProject(t("nav.newProject"))}>
        +{t("nav.newProject")}
      </button>
      <div className="row gap8" style={{ marginBottom: 10 }}>
        <DownloadButton label={t("common.download")} />
        <button type="button" className="btn small" onClick={() => chooser.current?.click()}>
          ⬆
        </button>
        <input ref={chooser} type="file" accept="application/json,.json" hidden onChange={(e) => void onImport(e)} />
      </div>
      {projectList.length === 0 && (
        <p className="small faint" style={{ padding: "0 4px", whiteSpace: "pre-line" }}>
          {t("nav.empty")}
          <br />
          {t("nav.emptyHint")}
        </p>
      )}
      {projectList.map((project, index) => {
        const open = openProjectId !== null && openProjectId === project.id;
        return (
          <div key={`${project.id}#${index}`} style={{ position: "relative" }}>
            <button
              type="button"
              className={open ? "project-item active" : "project-item"}
              onClick={() => void openProject(project.id)}
            >
              <span className="name">
                {project.icon} {project.name}
              </span>
              <span className="meta small">{formatDate(project.updatedAt, language)}</span>
            </button>
            {open && <SnapshotButton className="btn btn-ghost btn-danger small" style={snapshotButtonStyle} />}
            {pendingDeleteId === project.id && (
              <div className="row gap8 mt8">
                <button
                  type="button"
                  className="btn btn-danger small"
                  onClick={() => {
                    void deleteProject(project.id);
                    setPendingDeleteId(null);
                  }}
                >
                  {t("common.delete")}
                </button>
                <button type="button" className="btn small" onClick={() => setPendingDeleteId(null)}>
                  {t("common.cancel")}
                </button>
              </div>
            )}
          </div>
        );
      })}
    </aside>
  );
}
