// The button that keeps a snapshot of the open project's current generation, in the project
// list and above the editor. It reads the whole context, as the snapshot holds the files as they
// stand: it is the small part of those views that an edit in the editor renders again.
import type { CSSProperties } from "react";
import { translate } from "../i18n/texts";
import { makeSnapshot } from "../lib/snapshot";
import { useApp } from "../state/AppContext";

export type SnapshotButtonProps = {
  className: string;
  style?: CSSProperties;
};

/** Shown only while the open project has a current generation. */
export function SnapshotButton({ className, style }: SnapshotButtonProps) {
  const { language, currentProject, currentGeneration, addSnapshot } = useApp();
  if (!currentProject || !currentGeneration) return null;
  return (
    <button
      type="button"
      className={className}
      style={style}
      title={translate(language, "project.history.saved")}
      onClick={() => addSnapshot(makeSnapshot(currentProject, currentGeneration))}
    >
      ⏱
    </button>
  );
}
