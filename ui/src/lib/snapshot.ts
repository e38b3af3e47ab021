import type { Generation, Project, ProjectSnapshot } from "../types";

/** A history entry for the generation as it stands now, under the generation's own id. */
export function makeSnapshot(project: Project, generation: Generation, now: number = Date.now()): ProjectSnapshot {
  return {
    id: generation.id,
    name: project.name,
    savedAt: now,
    prompt: generation.prompt,
    files: generation.files,
    appName: project.appName,
    version: project.version,
  };
}
