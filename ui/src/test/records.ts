import type { Generation, Project, ProjectSnapshot } from "../types";

export function generation(id: string, extra: Partial<Generation> = {}): Generation {
  return {
    id,
    prompt: `prompt of ${id}`,
    promptType: "web_app",
    params: { model: "openai", temperature: 1, maxTokens: 900, seed: 7 },
    files: [{ path: "dist/index.html", content: `<p>${id}</p>` }],
    createdAt: 1000,
    status: "success",
    ...extra,
  };
}

export function project(id: string, extra: Partial<Project> = {}): Project {
  return {
    id,
    name: `name of ${id}`,
    description: "",
    appName: "App",
    version: "2.0.0",
    icon: "🤖",
    createdAt: 100,
    updatedAt: 200,
    history: [],
    currentGenerationId: null,
    generations: [],
    ...extra,
  };
}

export function snapshot(id: string, extra: Partial<ProjectSnapshot> = {}): ProjectSnapshot {
  return {
    id,
    name: "snap",
    savedAt: 5,
    prompt: `prompt of ${id}`,
    files: [{ path: "a.txt", content: id }],
    appName: "SnapApp",
    version: "9.9.9",
    ...extra,
  };
}
