// The open project: prompt card, the current generation's files with preview or editor, the
// app row, the build panel and the two dialogs. Edits go at once into the current generation.
import { useState } from "react";
import { translate } from "../i18n/texts";
import { isHtmlPath } from "../lib/preview";
import { makeSnapshot } from "../lib/snapshot";
import { useApp } from "../state/AppContext";
import type { GeneratedFile } from "../types";
import { BuildPanel } from "./BuildPanel";
import { CodeEditor } from "./CodeEditor";
import { FileTree } from "./FileTree";
import { HistoryModal } from "./HistoryModal";
import { PreviewFrame } from "./PreviewFrame";
import { PromptCard } from "./PromptCard";
import { SettingsModal } from "./SettingsModal";

type ViewMode = "preview" | "code";

/** Which generation the working copy was taken from. */
type Origin = { projectId: string | null; generationId: string | null };

export function ProjectWorkspace() {
  const { language, currentProject, currentGeneration, updateCurrentProject, addGeneration, addSnapshot } =
    useApp();
  const t = (key: string) => translate(language, key);

  const [selectedPath, setSelectedPath] = useState<string | null>(null);
  const [viewMode, setViewMode] = useState<ViewMode>("code");
  const [editedFiles, setEditedFiles] = useState<GeneratedFile[]>([]);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [buildPanelOpen, setBuildPanelOpen] = useState(false);

  // The working copy is renewed when the current generation becomes another one, never by an
  // edit of the same one. Two projects can hold a generation of the same id (an imported file
  // taken twice), so the project counts too: an earlier project's edits must not be carried
  // into the next one. Renewed during render, so no frame shows the old copy.
  const origin: Origin = {
    projectId: currentProject?.id ?? null,
    generationId: currentGeneration?.id ?? null,
  };
  const [renewedFrom, setRenewedFrom] = useState<Origin | null>(null);
  if (
    renewedFrom === null ||
    renewedFrom.projectId !== origin.projectId ||
    renewedFrom.generationId !== origin.generationId
  ) {
    const files = (currentGeneration?.files ?? []).map((f) => ({ path: f.path, content: f.content }));
    setRenewedFrom(origin);
    setEditedFiles(files);
    setSelectedPath(files[0]?.path ?? null);
    setViewMode(files.some((f) => isHtmlPath(f.path)) ? "preview" : "code");
  }

  const selectedFile = editedFiles.find((f) => f.path === selectedPath) ?? editedFiles[0] ?? null;
  const generationFiles = currentGeneration?.files ?? [];
  const showFiles = currentGeneration?.status === "success" && generationFiles.length > 0;

  function choose(path: string) {
    setSelectedPath(path);
    if (isHtmlPath(path)) setViewMode("preview");
  }

  function edit(content: string) {
    if (!selectedFile) return;
    const next = editedFiles.map((f) => (f.path === selectedFile.path ? { ...f, content } : f));
    setEditedFiles(next);
    if (currentGeneration) addGeneration({ ...currentGeneration, files: next });
  }

  function snapshot() {
    if (currentProject && currentGeneration) addSnapshot(makeSnapshot(currentProject, currentGeneration));
  }

  const project = currentProject;
  // An imported record may hold any value here; taken as text so the project still opens.
  const buildAppName = project ? String(project.appName ?? "").trim() || project.name : "";

  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 16 }}>
      <PromptCard />

      {showFiles && (
        <div
          style={{ display: "grid", gridTemplateColumns: "280px minmax(0, 1fr)", gap: 16, alignItems: "start" }}
        >
          <FileTree files={generationFiles} activePath={selectedFile?.path ?? null} onSelect={choose} />
          <div style={{ display: "flex", flexDirection: "column", gap: 12, minWidth: 0 }}>
            <div className="row wrap" style={{ gap: 8 }}>
              <span className="mono small">{selectedFile?.path ?? ""}</span>
              <div className="spacer" />
              <button
                type="button"
                className={viewMode === "preview" ? "pill active" : "pill"}
                onClick={() => setViewMode("preview")}
              >
                {"👁 " + t("preview.title")}
              </button>
              <button
                type="button"
                className={viewMode === "code" ? "pill active" : "pill"}
                onClick={() => setViewMode("code")}
              >
                {"</> " + t("preview.code")}
              </button>
              <button
                type="button"
                className="btn btn-ghost small"
                title={t("project.history.saved")}
                onClick={snapshot}
              >
                ⏱
              </button>
            </div>
            {viewMode === "preview" ? (
              <PreviewFrame files={generationFiles} />
            ) : selectedFile ? (
              <CodeEditor path={selectedFile.path} content={selectedFile.content} onChange={edit} />
            ) : (
              <div className="file-tree">…</div>
            )}
          </div>
        </div>
      )}

      {project && (
        <div className="row wrap" style={{ gap: 8 }}>
          <label className="row gap8 small muted">
            {t("project.appName")}
            <input
              className="input"
              style={{ width: 160 }}
              value={project.appName}
              placeholder={project.name}
              onChange={(e) => updateCurrentProject({ appName: e.target.value })}
            />
          </label>
          <label className="row gap8 small muted">
            {t("project.version")}
            <input
              className="input"
              style={{ width: 90 }}
              value={project.version}
              onChange={(e) => updateCurrentProject({ version: e.target.value })}
            />
          </label>
          <label className="row gap8 small muted">
            {t("project.icon")}
            <input
              className="input"
              style={{ width: 80 }}
              value={project.icon}
              onChange={(e) => updateCurrentProject({ icon: e.target.value })}
            />
          </label>
          <div className="spacer" />
          <button
            type="button"
            className="btn btn-primary"
            title={t("build.hint")}
            disabled={generationFiles.length === 0}
            onClick={() => setBuildPanelOpen(true)}
          >
            {"🔨 " + t("build.open")}
          </button>
        </div>
      )}

      <BuildPanel
        open={buildPanelOpen}
        appName={buildAppName}
        version={project?.version ?? ""}
        icon={project?.icon ?? ""}
        files={generationFiles}
        onClose={() => setBuildPanelOpen(false)}
      />

      <div className="row" style={{ gap: 8 }}>
        <button type="button" className="btn" onClick={() => setSettingsOpen(true)}>
          ⚙
        </button>
        <button type="button" className="btn" onClick={() => setHistoryOpen(true)}>
          🕘
        </button>
      </div>

      <SettingsModal open={settingsOpen} onClose={() => setSettingsOpen(false)} />
      <HistoryModal open={historyOpen} onClose={() => setHistoryOpen(false)} />
    </div>
  );
}
