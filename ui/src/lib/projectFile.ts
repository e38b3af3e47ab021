// The project export file and its import: one project as JSON text, indented by two spaces.
import type { Project } from "../types";
import { makeId } from "./ids";

export function projectFileText(project: Project): string {
  return JSON.stringify(project, null, 2);
}

export function projectFileName(project: Project): string {
  return `${project.name}.json`;
}

/** Hands the open project to the web view as a download. */
export function downloadProject(project: Project): void {
  const blob = new Blob([projectFileText(project)], { type: "application/json" });
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = projectFileName(project);
  document.body.appendChild(link);
  link.click();
  link.remove();
  URL.revokeObjectURL(url);
}

/**
 * A new project from an import file's text, or null when the text is not JSON or is JSON null.
 * Values are taken as they are; only a missing or null key takes its default.
 */
export function projectFromImport(text: string, fileName: string, now: number = Date.now()): Project | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (value === null) return null;
  const field = (key: string): unknown => {
    if (typeof value !== "object" || value === null || !Object.hasOwn(value, key)) return undefined;
    return (value as Record<string, unknown>)[key];
  };
  const or = (key: string, fallback: unknown): unknown => field(key) ?? fallback;
  const list = (key: string): unknown[] => {
    const v = field(key);
    return Array.isArray(v) ? v : [];
  };
  return {
    id: makeId("proj_", now),
    name: or("name", fileName.replace(/\.json$/i, "")),
    description: or("description", ""),
    appName: or("appName", ""),
    version: or("version", "1.0.0"),
    icon: or("icon", "🤖"),
    createdAt: now,
    updatedAt: now,
    history: list("history"),
    currentGenerationId: or("currentGenerationId", null),
    generations: list("generations"),
  } as Project;
}
