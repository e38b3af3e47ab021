// The build panel's pure rules: the request it sends and how it reads a result.
import type { BuildRequest, GeneratedFile } from "../types";

/** The constant project name of every build request; the native side does not read it. */
export const BUILD_PROJECT_NAME = "quillmere-project";

export type BuildInputs = {
  appName: string;
  version: string;
  icon: string;
  files: GeneratedFile[];
};

export function makeBuildRequest(inputs: BuildInputs): BuildRequest {
  return {
    projectName: BUILD_PROJECT_NAME,
    appName: inputs.appName,
    version: inputs.version,
    icon: inputs.icon,
    files: inputs.files,
  };
}

/** What the panel shows of a finished build. */
export type BuildOutcome = {
  status: string;
  message: string;
  exePath: string | null;
};

function textOr(v: unknown, fallback: string): string {
  return typeof v === "string" ? v : fallback;
}

/**
 * A result as the panel shows it. A record that lacks a field (the empty object that
 * "build-done" carries when the native side could not convert the record) gives no status
 * line, no message and no path.
 */
export function outcomeOf(record: unknown): BuildOutcome {
  const r = typeof record === "object" && record !== null ? (record as Record<string, unknown>) : {};
  const exePath = r.exePath;
  return {
    status: textOr(r.status, ""),
    message: textOr(r.message, ""),
    exePath: typeof exePath === "string" ? exePath : null,
  };
}

/** A refused start shows as a failed build whose message is the refusal. */
export function refusedOutcome(reason: unknown): BuildOutcome {
  const message = typeof reason === "string" ? reason : reason instanceof Error ? reason.message : String(reason);
  return { status: "failed", message, exePath: null };
}
