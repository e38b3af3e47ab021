// The generated tool's page in a sandboxed frame: scripts, forms and dialogs, nothing more. The
// frame runs under a unique origin, so it cannot reach this page, its bridge or page storage.
import { useMemo } from "react";
import { useT } from "../i18n/useT";
import { choosePreviewPage, injectPreviewShim } from "../lib/preview";
import type { GeneratedFile } from "../types";

export type PreviewFrameProps = {
  files: GeneratedFile[];
};

export const PREVIEW_SANDBOX = "allow-scripts allow-forms allow-modals";

const frameStyle = {
  width: "100%",
  height: 520,
  border: "1px solid var(--border)",
  borderRadius: 12,
  background: "#0b0d12",
} as const;

export function PreviewFrame({ files }: PreviewFrameProps) {
  const t = useT();
  const page = choosePreviewPage(files);
  const text = page?.content ?? null;
  // The same text gives the same document, which React leaves alone, so the frame reloads
  // only when the page itself has changed.
  const pageDocument = useMemo(() => (text === null ? null : injectPreviewShim(text)), [text]);

  if (pageDocument === null) {
    return (
      <div className="file-tree" style={{ padding: 16 }}>
        {t("preview.empty")}
      </div>
    );
  }

  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 8 }}>
      <div className="small faint">{t("preview.hint")}</div>
      <iframe title={t("preview.title")} sandbox={PREVIEW_SANDBOX} srcDoc={pageDocument} style={frameStyle} />
    </div>
  );
}
