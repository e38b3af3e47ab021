// The page's one shared state: settings, language, theme, the projects and the open project,
// with the operations that change them and the stores that write them back to the native side.
import { createContext, useContext, useEffect, useRef, useState, type ReactNode } from "react";
import * as api from "../api/commands";
import type { AppSettings, BuildInfo, Generation, Project, ProjectSnapshot } from "../types";
import { makeId } from "../lib/ids";

export const SETTINGS_SAVE_DELAY_MS = 600;
export const PROJECT_SAVE_DELAY_MS = 700;

export const defaultSettings: AppSettings = {
  language: "de",
  theme: "dark",
  apiKey: "",
  model: "openai-fast",
  imageModel: "flux",
  temperature: 0.7,
  maxTokens: 1500,
};

/**
 * How an immediate settings store ended: stored, refused by the native side (with its text),
 * or not sent because the start load failed. The promise is fulfilled in every case.
 */
export type SaveOutcome =
  | { status: "stored" }
  | { status: "refused"; error: string }
  | { status: "skipped" };

export type AppContextValue = {
  ready: boolean;
  language: string;
  setLanguage: (language: string) => void;
  theme: string;
  setTheme: (theme: string) => void;
  settings: AppSettings;
  updateSettings: (patch: Partial<AppSettings>) => void;
  saveNow: (settings?: AppSettings) => Promise<SaveOutcome>;
  projects: Project[];
  createProject: (name: string) => Promise<Project>;
  openProject: (id: string) => Promise<void>;
  deleteProject: (id: string) => Promise<void>;
  duplicateProject: (id: string) => Promise<Project | null>;
  saveProject: (project: Project) => Promise<void>;
  updateCurrentProject: (patch: Partial<Project>) => void;
  addGeneration: (generation: Generation) => void;
  addSnapshot: (snapshot: ProjectSnapshot) => void;
  removeSnapshot: (id: string) => void;
  restoreSnapshot: (snapshot: ProjectSnapshot) => Generation;
  currentProject: Project | null;
  currentGeneration: Generation | null;
  setCurrentGenerationId: (id: string) => void;
  generating: boolean;
  setGenerating: (on: boolean) => void;
  building: boolean;
  setBuilding: (on: boolean) => void;
  builds: BuildInfo[];
};

export const AppContext = createContext<AppContextValue | null>(null);

export function useApp(): AppContextValue {
  const value = useContext(AppContext);
  if (!value) throw new Error("useApp must be used within AppProvider");
  return value;
}

const ignore = () => {};

/** The list with the first element of that id replaced, or the element put first. */
function upsertById<T extends { id: string }>(list: T[], item: T): T[] {
  const at = list.findIndex((x) => x.id === item.id);
  if (at < 0) return [item, ...list];
  const next = list.slice();
  next[at] = item;
  return next;
}

function isPlainObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

/** Settings from the stored answer: each key taken unless it is null or missing. */
function mergeLoadedSettings(base: AppSettings, loaded: Record<string, unknown>): AppSettings {
  const next: Record<string, unknown> = { ...base };
  for (const key of Object.keys(base)) {
    const v = loaded[key];
    if (v !== null && v !== undefined) next[key] = v;
  }
  return next as AppSettings;
}

type StartLoad = Promise<PromiseSettledResult<unknown>[]>;

/** The three start commands, sent together; settled, not all: a failure must not end the load
 * while the other answers are due. */
function sendStartLoad(): StartLoad {
  return Promise.allSettled([api.getSettings(), api.listProjects(), api.listBuilds()]);
}

let earlyStartLoad: StartLoad | null = null;

/**
 * Sends the start commands at once, before the first render, so the native side works on them
 * while the page renders; the next provider to start takes these answers instead of asking.
 */
export function beginStartLoad() {
  earlyStartLoad ??= sendStartLoad();
}

function takeStartLoad(): StartLoad {
  const load = earlyStartLoad ?? sendStartLoad();
  earlyStartLoad = null;
  return load;
}

function nonEmptyText(v: unknown): v is string {
  return typeof v === "string" && v !== "";
}

export function currentGenerationOf(project: Project | null): Generation | null {
  if (!project) return null;
  const gens = project.generations;
  return gens.find((g) => g.id === project.currentGenerationId) ?? gens[0] ?? null;
}

/** Keeps `data-theme` on the root element; "system" follows the colour-scheme query. */
function useDocumentTheme(theme: string) {
  useEffect(() => {
    const root = document.documentElement;
    if (theme !== "system") {
      root.setAttribute("data-theme", theme);
      return;
    }
    const query = typeof window.matchMedia === "function"
      ? window.matchMedia("(prefers-color-scheme: light)")
      : null;
    const apply = () => root.setAttribute("data-theme", query?.matches ? "light" : "dark");
    apply();
    query?.addEventListener("change", apply);
    return () => query?.removeEventListener("change", apply);
  }, [theme]);
}

export function AppProvider({ children }: { children: ReactNode }) {
  const [ready, setReady] = useState(false);
  const [language, setLanguageState] = useState("de");
  const [theme, setThemeState] = useState("dark");
  const [settings, setSettings] = useState<AppSettings>(defaultSettings);
  const [projects, setProjects] = useState<Project[]>([]);
  const [currentProjectId, setCurrentProjectId] = useState<string | null>(null);
  const [generating, setGenerating] = useState(false);
  const [building, setBuilding] = useState(false);
  const [builds, setBuilds] = useState<BuildInfo[]>([]);

  // Settings that were not loaded must never be written over the stored file.
  const loadSucceeded = useRef(false);
  const loadStarted = useRef(false);
  const settingsTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latestSettings = useRef(settings);
  const latestProject = useRef<Project | null>(null);

  const currentProject = projects.find((p) => p.id === currentProjectId) ?? null;
  const currentGeneration = currentGenerationOf(currentProject);

  useEffect(() => {
    latestSettings.current = settings;
  }, [settings]);
  useEffect(() => {
    latestProject.current = currentProject;
  }, [currentProject]);

  // Initial load, once per provider: strict mode runs effects twice, the load is not repeated.
  // Answers that come after the provider has ended change nothing, as its state is gone.
  useEffect(() => {
    if (!loadStarted.current) {
      loadStarted.current = true;
      takeStartLoad().then(
        (results) => {
          if (results.some((r) => r.status === "rejected")) {
            setReady(true);
            return;
          }
          const [loadedSettings, loadedProjects, loadedBuilds] = results.map(
            (r) => (r as PromiseFulfilledResult<unknown>).value,
          );
          loadSucceeded.current = true;
          if (isPlainObject(loadedSettings)) {
            if (nonEmptyText(loadedSettings.language)) setLanguageState(loadedSettings.language);
            if (nonEmptyText(loadedSettings.theme)) setThemeState(loadedSettings.theme);
            setSettings((s) => mergeLoadedSettings(s, loadedSettings));
          }
          if (Array.isArray(loadedProjects)) {
            const list = loadedProjects as Project[];
            setProjects(list);
            if (list.length > 0) setCurrentProjectId((cur) => cur ?? list[0].id);
          }
          setBuilds(Array.isArray(loadedBuilds) ? (loadedBuilds as BuildInfo[]) : []);
          setReady(true);
        },
      );
    }
  }, []);

  useEffect(
    () => () => {
      if (settingsTimer.current) clearTimeout(settingsTimer.current);
    },
    [],
  );

  // Delayed store of the open project: restarted whenever it is opened or its record replaced.
  useEffect(() => {
    if (!ready || !currentProject) return;
    const timer = setTimeout(() => {
      const project = latestProject.current;
      if (project) api.saveProject(project).catch(ignore);
    }, PROJECT_SAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [ready, currentProject]);

  useEffect(() => {
    document.documentElement.setAttribute("lang", language);
  }, [language]);
  useDocumentTheme(theme);

  function scheduleSettingsSave() {
    if (!loadSucceeded.current) return;
    if (settingsTimer.current) clearTimeout(settingsTimer.current);
    settingsTimer.current = setTimeout(() => {
      settingsTimer.current = null;
      api.saveSettings(latestSettings.current).catch(ignore);
    }, SETTINGS_SAVE_DELAY_MS);
  }

  // The operations below act on the project that was open when the caller took them.
  const openId = currentProjectId;
  function changeOpenProject(change: (p: Project) => Project) {
    if (openId === null) return;
    setProjects((list) => list.map((p) => (p.id === openId ? change(p) : p)));
  }

  const value: AppContextValue = {
    ready,
    language,
    setLanguage(next) {
      setLanguageState(next);
      setSettings((s) => ({ ...s, language: next }));
      document.documentElement.setAttribute("lang", next);
      scheduleSettingsSave();
    },
    theme,
    setTheme(next) {
      setThemeState(next);
      setSettings((s) => ({ ...s, theme: next }));
      scheduleSettingsSave();
    },
    settings,
    updateSettings(patch) {
      setSettings((s) => ({ ...s, ...patch }));
      scheduleSettingsSave();
    },
    async saveNow(given) {
      if (!loadSucceeded.current) return { status: "skipped" };
      try {
        await api.saveSettings(given ?? settings);
        return { status: "stored" };
      } catch (e) {
        return { status: "refused", error: typeof e === "string" ? e : e instanceof Error ? e.message : String(e) };
      }
    },
    projects,
    async createProject(name) {
      const now = Date.now();
      const project: Project = {
        id: makeId("proj_", now),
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
      setProjects((list) => [project, ...list]);
      setCurrentProjectId(project.id);
      api.saveProject(project).catch(ignore);
      return project;
    },
    async openProject(id) {
      setCurrentProjectId(id);
    },
    async deleteProject(id) {
      setProjects((list) => list.filter((p) => p.id !== id));
      setCurrentProjectId((cur) => (cur === id ? null : cur));
      api.deleteProject(id).catch(ignore);
    },
    async duplicateProject(id) {
      const source = projects.find((p) => p.id === id);
      if (!source) return null;
      const now = Date.now();
      const copy: Project = {
        ...source,
        id: makeId("proj_", now),
        name: `${source.name} (Copy)`,
        createdAt: now,
        updatedAt: now,
        history: [],
        generations: source.generations.map((g) => ({ ...g })),
      };
      setProjects((list) => [copy, ...list]);
      setCurrentProjectId(copy.id);
      api.saveProject(copy).catch(ignore);
      return copy;
    },
    async saveProject(project) {
      setProjects((list) => upsertById(list, project));
      api.saveProject(project).catch(ignore);
    },
    updateCurrentProject(patch) {
      const now = Date.now();
      changeOpenProject((p) => ({ ...p, ...patch, updatedAt: now }));
    },
    addGeneration(generation) {
      changeOpenProject((p) => ({
        ...p,
        generations: upsertById(p.generations, generation),
        currentGenerationId: generation.id,
      }));
    },
    addSnapshot(snapshot) {
      changeOpenProject((p) => ({ ...p, history: upsertById(p.history, snapshot) }));
    },
    removeSnapshot(id) {
      changeOpenProject((p) => ({ ...p, history: p.history.filter((s) => s.id !== id) }));
    },
    restoreSnapshot(snapshot) {
      const now = Date.now();
      const generation: Generation = {
        id: makeId("gen_", now),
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
      changeOpenProject((p) => ({
        ...p,
        history: upsertById(p.history, snapshot),
        generations: [generation, ...p.generations],
        currentGenerationId: generation.id,
      }));
      return generation;
    },
    currentProject,
    currentGeneration,
    setCurrentGenerationId(id) {
      changeOpenProject((p) => ({ ...p, currentGenerationId: id }));
    },
    generating,
    setGenerating,
    building,
    setBuilding,
    builds,
  };

  return <AppContext.Provider value={value}>{children}</AppContext.Provider>;
}
