// The open project: prompt card, the current generation's files with preview or editor, the
// app row, the build panel and the two dialogs. Edits go at once into the current generation.
// Every keystroke in the editor renders the workspace again; the rows and views that do not
// show the edited text are memoized, so they are left as they were.
import { memo, useCallback, useState } from "react";
import { useT } from "../i18n/useT";
import { isHtmlPath } from "../lib/preview";
import { useApp, useProjectActions } from "../state/AppContext";
import type { GeneratedFile, Generation } from "../types";
import { BuildPanel } from "./BuildPanel";
import { CodeEditor } from "./CodeEditor";
import { FileTree } from "./FileTree";
import { HistoryModal } from "./HistoryModal";
import { PreviewFrame } from "./PreviewFrame";
import { PromptCard } from "./PromptCard";
import { SettingsModal } from "./SettingsModal";
import { SnapshotButton } from "./SnapshotButton";

type ViewMode = "preview" | "code";

type FileHeaderProps = {
  path: string;
  viewMode: ViewMode;
  onViewMode: (mode: ViewMode) => void;
};

/** The selected file's path, the two view pills and the snapshot button. */
const FileHeader = memo(function FileHeader({ path, viewMode, onViewMode }: FileHeaderProps) {
  const t = useT();
  return (
    <div className="row wrap" style={{ gap: 8 }}>
      <span className="mono small">{path}</span>
      <div className="spacer" />
      <button
        type="button"
        className={viewMode === "preview" ? "pill active" : "pill"}
        onClick={() => onViewMode("preview")}
      >
        {"👁 " + t("preview.title")}
      </button>
      <button type="button" className={viewMode === "code" ? "pill active" : "pill"} onClick={() => onViewMode("code")}>
        {"</> " + t("preview.code")}
      </button>
      <SnapshotButton className="btn btn-ghost small" />
    </div>
  );
});

type AppRowProps = {
  name: string;
  appName: string;
  version: string;
  icon: string;
  canBuild: boolean;
  onBuild: () => void;
};

type TextInRowProps = {
  label: string;
  width: number;
  value: string;
  placeholder?: string;
  onValue: (value: string) => void;
};

/** A text input inside its label, side by side in the project's row. */
function TextInRow({ label, width, value, placeholder, onValue }: TextInRowProps) {
  return (
    <label className="row gap8 small muted">
      {label}
      <input
        className="input"
        style={{ width }}
        value={value}
        placeholder={placeholder}
        onChange={(e) => onValue(e.target.value)}
      />
    </label>
  );
}

/** The project's app name, version and icon, and the button that opens the build panel. */
const AppRow = memo(function AppRow({ name, appName, version, icon, canBuild, onBuild }: AppRowProps) {
  const { updateCurrentProject } = useProjectActions();
  const t = useT();
  return (
    <div className="row wrap" style={{ gap: 8 }}>
      <TextInRow
        label={t("project.appName")}
        width={160}
        value={appName}
        placeholder={name}
        onValue={(value) => updateCurrentProject({ appName: value })}
      />
      <TextInRow
        label={t("project.version")}
        width={90}
        value={version}
        onValue={(value) => updateCurrentProject({ version: value })}
      />
      <TextInRow
        label={t("project.icon")}
        width={80}
        value={icon}
        onValue={(value) => updateCurrentProject({ icon: value })}
      />
      <div className="spacer" />
      <button type="button" className="btn btn-primary" title={t("build.hint")} disabled={!canBuild} onClick={onBuild}>
        {"🔨 " + t("build.open")}
      </button>
    </div>
  );
});

const DialogButtons = memo(function DialogButtons({
  onSettings,
  onHistory,
}: {
  onSettings: () => void;
  onHistory: () => void;
}) {
  return (
    <div className="row" style={{ gap: 8 }}>
      <button type="button" className="btn" onClick={onSettings}>
        ⚙
      </button>
      <button type="button" className="btn" onClick={onHistory}>
        🕘
      </button>
    </div>
  );
});

type WorkingCopyProps = {
  generation: Generation | null;
};

/**
 * The current generation's files as edited here, the selected file and the view. Made anew for
 * each project and generation (see the key where it is shown); an edit of the same generation
 * keeps it.
 */
function WorkingCopy({ generation }: WorkingCopyProps) {
  const { addGeneration } = useProjectActions();
  const [editedFiles, setEditedFiles] = useState<GeneratedFile[]>(() =>
    (generation?.files ?? []).map((f) => ({ path: f.path, content: f.content })),
  );
  const [selectedPath, setSelectedPath] = useState<string | null>(() => editedFiles[0]?.path ?? null);
  const [viewMode, setViewMode] = useState<ViewMode>(() =>
    editedFiles.some((f) => isHtmlPath(f.path)) ? "preview" : "code",
  );

  const selectedFile = editedFiles.find((f) => f.path === selectedPath) ?? editedFiles[0] ?? null;
  const generationFiles = generation?.files ?? [];
  const showFiles = generation?.status === "success" && generationFiles.length > 0;

  const choose = useCallback((path: string) => {
    setSelectedPath(path);
    if (isHtmlPath(path)) setViewMode("preview");
  }, []);

  function edit(content: string) {
    if (!selectedFile) return;
    const next = editedFiles.map((f) => (f.path === selectedFile.path ? { ...f, content } : f));
    setEditedFiles(next);
    if (generation) addGeneration({ ...generation, files: next });
  }

  if (!showFiles) return null;

  return (
    <div style={{ display: "grid", gridTemplateColumns: "280px minmax(0, 1fr)", gap: 16, alignItems: "start" }}>
      <FileTree files={generationFiles} activePath={selectedFile?.path ?? null} onSelect={choose} />
      <div style={{ display: "flex", flexDirection: "column", gap: 12, minWidth: 0 }}>
        <FileHeader path={selectedFile?.path ?? ""} viewMode={viewMode} onViewMode={setViewMode} />
        {viewMode === "preview" ? (
          <PreviewFrame files={generationFiles} />
        ) : selectedFile ? (
          <CodeEditor path={selectedFile.path} content={selectedFile.content} onChange={edit} />
        ) : (
          <div className="file-tree">…</div>
        )}
      </div>
    </div>
  );
}

export function ProjectWorkspace() {
  const { currentProject, currentGeneration } = useApp();

  const [settingsOpen, setSettingsOpen] = useState(false);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [buildPanelOpen, setBuildPanelOpen] = useState(false);

  // The working copy is renewed when the current generation becomes another one, never by an
  // edit of the same one. Two projects can hold a generation of the same id (an imported file
  // taken twice), so the project counts too: an earlier project's edits must not be carried
  // into the next one.
  const copyKey = JSON.stringify([currentProject?.id ?? null, currentGeneration?.id ?? null]);
  const generationFiles = currentGeneration?.files ?? [];

  const openBuildPanel = useCallback(() => setBuildPanelOpen(true), []);
  const closeBuildPanel = useCallback(() => setBuildPanelOpen(false), []);
  const openSettings = useCallback(() => setSettingsOpen(true), []);
  const closeSettings = useCallback(() => setSettingsOpen(false), []);
  const openHistory = useCallback(() => setHistoryOpen(true), []);
  const closeHistory = useCallback(() => setHistoryOpen(false), []);

  const project = currentProject;
  // An imported record may hold any value here; taken as text so the project still opens.
  const buildAppName = project ? String(project.appName ?? "").trim() || project.name : "";

  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 16 }}>
      <PromptCard />

      <WorkingCopy key={copyKey} generation={currentGeneration} />

      {project && (
        <AppRow
          name={project.name}
          appName={project.appName}
          version={project.version}
          icon={project.icon}
          canBuild={generationFiles.length > 0}
          onBuild={openBuildPanel}
        />
      )}

      <BuildPanel
        open={buildPanelOpen}
        appName={buildAppName}
        version={project?.version ?? ""}
        icon={project?.icon ?? ""}
        files={generationFiles}
        onClose={closeBuildPanel}
      />

      <DialogButtons onSettings={openSettings} onHistory={openHistory} />

      <SettingsModal open={settingsOpen} onClose={closeSettings} />
      <HistoryModal open={historyOpen} onClose={closeHistory} />
    </div>
  );
}
