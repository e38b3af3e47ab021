// The list of a generation's files, sorted by path for the reader's locale.
import { memo, useMemo } from "react";
import type { GeneratedFile } from "../types";

export type FileTreeProps = {
  files: GeneratedFile[];
  activePath: string | null;
  onSelect: (path: string) => void;
};

const ellipsis = { minWidth: 0, overflow: "hidden", textOverflow: "ellipsis", whiteSpace: "nowrap" } as const;

function samePaths(a: GeneratedFile[], b: GeneratedFile[]): boolean {
  return a === b || (a.length === b.length && a.every((f, i) => f.path === b[i].path));
}

/** The tree shows paths only: a change of the files' contents, as at every keystroke in the
 * editor, does not render it again. */
export const FileTree = memo(
  FileTreeView,
  (a, b) => a.activePath === b.activePath && a.onSelect === b.onSelect && samePaths(a.files, b.files),
);

function FileTreeView({ files, activePath, onSelect }: FileTreeProps) {
  // Sorts a copy: the list belongs to the generation, whose file order matters elsewhere.
  const sorted = useMemo(() => {
    const compare = new Intl.Collator().compare;
    return [...files].sort((a, b) => compare(a.path, b.path));
  }, [files]);

  if (files.length === 0) return <div className="file-tree">…</div>;

  return (
    <div className="file-tree">
      <div className="file-tree-header">
        {files.length} {files.length === 1 ? "Datei" : "Dateien"}
      </div>
      {sorted.map((file, i) => (
        <button
          // Paths need not be unique, so the position in the sorted list is the key.
          key={i}
          type="button"
          className={file.path === activePath ? "file-item active" : "file-item"}
          onClick={() => onSelect(file.path)}
        >
          <span>📄</span>
          <span style={ellipsis}>{file.path}</span>
        </button>
      ))}
    </div>
  );
}
