// The button that keeps a snapshot of the open project's current generation, in the project
// list and above the editor. It reads the whole context, as the snapshot holds the files as they
// stand: it is the small part of those views that an edit in the editor renders again.
import type { CSSProperties } from "react";
import { useT } from "../i18n/useT";
import { makeSnapshot } from "../lib/snapshot";
import { useApp } from "../state/AppContext";

export type SnapshotButtonProps = {
  className: string;
  style?: CSSProperties;
};

/** Shown only while the open project has a current generation. */
export function SnapshotButton({ className, style }: SnapshotButtonProps) {
  const { currentProject, currentGeneration, addSnapshot } = useApp();
  const t = useT();
  if (!currentProject || !currentGeneration) return null;
  return (
    <button
      type="button"
      className={className}
      style={style}
      title={t("project.history.saved")}
      onClick={() => addSnapshot(makeSnapshot(currentProject, currentGeneration))}
    >
      ⏱
    </button>
  );
}
