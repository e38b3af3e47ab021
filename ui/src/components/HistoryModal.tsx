// The open project's snapshots: pick one, restore it as a new generation, or delete it.
import { memo, useId, useState } from "react";
import { useT } from "../i18n/useT";
import { useApp } from "../state/AppContext";

export type HistoryModalProps = {
  open: boolean;
  onClose: () => void;
};

/** Date and time in the web view's default form: German for exactly "de", US otherwise. */
export function formatSavedAt(ms: number, language: string): string {
  return new Date(ms).toLocaleString(language === "de" ? "de-DE" : "en-US");
}

/** Closed, the dialog is not made at all, so the changes of the open project (every keystroke
 * in the editor) do not render it again; each opening makes it anew. */
export const HistoryModal = memo(function HistoryModal({ open, onClose }: HistoryModalProps) {
  return open ? <HistoryDialog onClose={onClose} /> : null;
});

function HistoryDialog({ onClose }: { onClose: () => void }) {
  const { language, currentProject, restoreSnapshot, removeSnapshot, setCurrentGenerationId } = useApp();
  const t = useT();
  const selectId = useId();
  const currentGenerationId = currentProject?.currentGenerationId ?? null;
  const [selectedSnapshotId, setSelectedSnapshotId] = useState(currentGenerationId);
  const [selectedFor, setSelectedFor] = useState(currentGenerationId);

  // Each opening, and each change of the current generation while open, selects the snapshot
  // of the current generation. Set while rendering, not by keying the dialog anew: the change
  // can come while the dialog is open (a generation that ends), and focus stays where it is.
  if (selectedFor !== currentGenerationId) {
    setSelectedFor(currentGenerationId);
    setSelectedSnapshotId(currentGenerationId);
  }

  const history = currentProject?.history ?? [];
  const shown = history.find((s) => s.id === selectedSnapshotId) ?? history[0] ?? null;

  function restore() {
    if (!shown) return;
    const generation = restoreSnapshot(shown);
    setCurrentGenerationId(generation.id);
    onClose();
  }

  return (
    <div className="modal-overlay" onClick={onClose}>
      <div className="modal" role="dialog" aria-label={t("history.title")} onClick={(e) => e.stopPropagation()}>
        <div className="row">
          <h2 style={{ margin: 0, fontSize: 18 }}>{t("history.title")}</h2>
          <div className="spacer" />
          <button type="button" className="icon-btn" title={t("common.close")} onClick={onClose}>
            ✕
          </button>
        </div>

        {history.length === 0 ? (
          <div className="muted">{t("history.empty")}</div>
        ) : (
          <div className="field">
            <label htmlFor={selectId}>{t("project.history")}</label>
            <select
              id={selectId}
              className="select"
              value={shown?.id}
              onChange={(e) => setSelectedSnapshotId(e.target.value)}
            >
              {history.map((s, i) => (
                <option key={i} value={s.id}>
                  {`${s.name} – ${formatSavedAt(s.savedAt, language)}`}
                </option>
              ))}
            </select>
          </div>
        )}

        {shown && (
          <dl className="kv" style={{ margin: 0 }}>
            <dt>{t("project.name")}</dt>
            <dd>{shown.name}</dd>
            <dt>{t("prompt.title")}</dt>
            <dd>{shown.prompt}</dd>
            <dt>{t("project.appName")}</dt>
            <dd>{shown.appName}</dd>
            <dt>{t("project.version")}</dt>
            <dd>{shown.version}</dd>
          </dl>
        )}

        <div className="row" style={{ justifyContent: "flex-end" }}>
          <button type="button" className="btn" onClick={onClose}>
            {t("common.close")}
          </button>
          {shown && (
            <>
              <button type="button" className="btn btn-primary" onClick={restore}>
                {t("history.restore")}
              </button>
              <button type="button" className="btn btn-danger" onClick={() => removeSnapshot(shown.id)}>
                {t("history.delete")}
              </button>
            </>
          )}
        </div>
      </div>
    </div>
  );
}
