// The build panel: starts and stops a build of the current files and shows its output lines,
// its outcome and the path of the built program.
import { memo, useEffect, useState } from "react";
import { cancelBuild, listenEvent, startBuild } from "../api/commands";
import { useT } from "../i18n/useT";
import { makeBuildRequest, outcomeOf, refusedOutcome, type BuildOutcome } from "../lib/buildResult";
import type { BuildLogPayload, GeneratedFile } from "../types";

export type BuildPanelProps = {
  open: boolean;
  appName: string;
  version: string;
  icon: string;
  files: GeneratedFile[];
  onClose: () => void;
};

const IDLE: BuildOutcome = { status: "idle", message: "", exePath: null };
const flat = { margin: 0 };

/** Closed, the panel shows nothing and its files wait for the next opening: a change of the
 * files alone, as at every keystroke in the editor, renders it again only while it is open. */
export const BuildPanel = memo(
  BuildPanelView,
  (a, b) =>
    a.open === b.open &&
    a.appName === b.appName &&
    a.version === b.version &&
    a.icon === b.icon &&
    a.onClose === b.onClose &&
    (a.files === b.files || !b.open),
);

function BuildPanelView({ open, appName, version, icon, files, onClose }: BuildPanelProps) {
  const t = useT();
  const [outcome, setOutcome] = useState<BuildOutcome>(IDLE);
  const [logLines, setLogLines] = useState<string[]>([]);

  // One pair of subscriptions per opening. Events after the closing are dropped, and a
  // subscription that completes only after the closing is ended at once.
  useEffect(() => {
    if (!open) return;
    let closed = false;
    const endings: (() => void)[] = [];
    const hold = (subscribing: Promise<() => void>) =>
      subscribing.then(
        (end) => (closed ? end() : endings.push(end)),
        () => {},
      );
    hold(
      listenEvent("build-done", (e) => {
        if (!closed) setOutcome(outcomeOf(e.payload));
      }),
    );
    hold(
      listenEvent<BuildLogPayload>("build-log", (e) => {
        if (!closed) setLogLines((lines) => [...lines, e.payload?.line ?? ""]);
      }),
    );
    return () => {
      closed = true;
      for (const end of endings) end();
      // Only a closing resets the panel.
      setOutcome(IDLE);
      setLogLines([]);
    };
  }, [open]);

  async function start() {
    setOutcome({ status: "running", message: "", exePath: null });
    setLogLines([]);
    try {
      // The answer is taken even when the panel has been closed meanwhile.
      setOutcome(outcomeOf(await startBuild(makeBuildRequest({ appName, version, icon, files }))));
    } catch (reason) {
      // Without this the panel would stay "running" forever: no "build-done" follows a refusal.
      setOutcome(refusedOutcome(reason));
    }
  }

  if (!open) return null;

  const { status, message, exePath } = outcome;
  const running = status === "running";

  return (
    <section className="build-panel">
      <div className="row">
        <h3 style={{ margin: 0, fontSize: 15 }}>{t("prompt.build")}</h3>
        <div className="spacer" />
        {running ? (
          <button type="button" className="btn" onClick={() => cancelBuild().catch(() => {})}>
            {t("prompt.stop")}
          </button>
        ) : (
          <button type="button" className="btn btn-primary" onClick={start}>
            {t("build.start")}
          </button>
        )}
        <button type="button" className="btn btn-ghost small" title={t("common.cancel")} onClick={onClose}>
          ✕
        </button>
      </div>
      {message !== "" && (
        <p className="small muted" style={flat}>
          {message}
        </p>
      )}
      {running && (
        <p className="small muted" style={flat}>
          {t("prompt.build.building")}
        </p>
      )}
      {status === "success" && (
        <p className="small" style={{ ...flat, color: "var(--success)" }}>
          {t("prompt.build.success")}
        </p>
      )}
      {status === "failed" && (
        <p className="small" style={{ ...flat, color: "var(--danger)" }}>
          {t("prompt.build.failed")}
        </p>
      )}
      {status === "idle" && (
        <p className="small muted" style={flat}>
          {t("build.hint")}
        </p>
      )}
      {exePath !== null && (
        <p className="small mono" style={flat}>
          {`${t("build.exePath")}: ${exePath}`}
        </p>
      )}
      <div className="build-log">{logLines.length === 0 ? t("common.loading") : logLines.join("\n")}</div>
    </section>
  );
}
