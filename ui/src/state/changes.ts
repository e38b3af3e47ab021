// The provider's state changes as pure functions of the state before: what each operation makes
// of the settings, the project list or the open project. Ids and times are given, so that
// every change can be tested on its own; the provider makes them and sends the stores.
import type { AppSettings, BuildInfo, Generation, Project, ProjectSnapshot } from "../types";

function isPlainObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

function nonEmptyText(v: unknown): v is string {
  return typeof v === "string" && v !== "";
}

/** What the three start answers (settings, projects, builds) give the provider; null: leave as is. */
export type StartState = {
  language: string | null;
  theme: string | null;
  /** The stored settings record, to be merged over the settings (`mergeLoadedSettings`). */
  settings: Record<string, unknown> | null;
  projects: Project[] | null;
  builds: BuildInfo[];
};

/** The start state from the settled answers; null when any failed, and nothing is taken then. */
export function startStateOf(results: PromiseSettledResult<unknown>[]): StartState | null {
  if (results.some((r) => r.status === "rejected")) return null;
  const [settings, projects, builds] = results.map((r) => (r as PromiseFulfilledResult<unknown>).value);
  const record = isPlainObject(settings) ? settings : null;
  return {
    language: record && nonEmptyText(record.language) ? record.language : null,
    theme: record && nonEmptyText(record.theme) ? record.theme : null,
    settings: record,
    projects: Array.isArray(projects) ? (projects as Project[]) : null,
    builds: Array.isArray(builds) ? (builds as BuildInfo[]) : [],
  };
}

/** The list with the first element of that id replaced, or the element put first. */
export function upsertById<T extends { id: string }>(list: T[], item: T): T[] {
  const at = list.findIndex((x) => x.id === item.id);
  if (at < 0) return [item, ...list];
  const next = list.slice();
  next[at] = item;
  return next;
}

/** Settings from the stored answer: each key taken unless it is null or missing. */
export function mergeLoadedSettings(base: AppSettings, loaded: Record<string, unknown>): AppSettings {
  const next: Record<string, unknown> = { ...base };
  for (const key of Object.keys(base)) {
    const v = loaded[key];
    if (v !== null && v !== undefined) next[key] = v;
  }
  return next as AppSettings;
}

export function currentGenerationOf(project: Project | null): Generation | null {
  if (!project) return null;
  const gens = project.generations;
  return gens.find((g) => g.id === project.currentGenerationId) ?? gens[0] ?? null;
}

/** A new, empty project of that name. */
export function newProject(id: string, name: string, now: number): Project {
  return {
    id,
    name,
    description: "",
    appName: "",
    version: "1.0.0",
    icon: "🤖",
    createdAt: now,
    updatedAt: now,
    history: [],
    currentGenerationId: null,
    generations: [],
  };
}

/** A copy under a new id and name, with its own generations and without history. */
export function duplicateOf(source: Project, id: string, now: number): Project {
  return {
    ...source,
    id,
    name: `${source.name} (Copy)`,
    createdAt: now,
    updatedAt: now,
    history: [],
    generations: source.generations.map((g) => ({ ...g })),
  };
}

/** The list with the project of that id changed, the others as they were. */
export function changeProject(list: Project[], id: string, change: (p: Project) => Project): Project[] {
  return list.map((p) => (p.id === id ? change(p) : p));
}

/** Fields the user edits; the project counts as updated then. */
export function patchProject(p: Project, patch: Partial<Project>, now: number): Project {
  return { ...p, ...patch, updatedAt: now };
}

/** The generation put in (replacing one of its id) and made the current one. */
export function withGeneration(p: Project, generation: Generation): Project {
  return { ...p, generations: upsertById(p.generations, generation), currentGenerationId: generation.id };
}

export function withSnapshot(p: Project, snapshot: ProjectSnapshot): Project {
  return { ...p, history: upsertById(p.history, snapshot) };
}

export function withoutSnapshot(p: Project, id: string): Project {
  return { ...p, history: p.history.filter((s) => s.id !== id) };
}

export function withCurrentGeneration(p: Project, id: string): Project {
  return { ...p, currentGenerationId: id };
}

/** The generation a restored snapshot becomes: its prompt and files, the settings' parameters. */
export function restoredGeneration(
  snapshot: ProjectSnapshot,
  settings: AppSettings,
  id: string,
  now: number,
): Generation {
  return {
    id,
    prompt: snapshot.prompt,
    promptType: "auto",
    params: {
      model: settings.model,
      temperature: settings.temperature,
      maxTokens: settings.maxTokens,
      seed: 0,
    },
    files: snapshot.files,
    createdAt: now,
    status: "success",
  };
}

/** The snapshot kept in the history, and its generation put first and made the current one. */
export function withRestored(p: Project, snapshot: ProjectSnapshot, generation: Generation): Project {
  return {
    ...p,
    history: upsertById(p.history, snapshot),
    generations: [generation, ...p.generations],
    currentGenerationId: generation.id,
  };
}
