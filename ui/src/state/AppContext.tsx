// The page's one shared state: settings, language, theme, the projects and the open project,
// with the operations that change them and the stores that write them back to the native side.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from "react";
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

/** The part of the context that no project record changes: settings, language, theme, flags. */
export type AppSettingsSlice = Pick<
  AppContextValue,
  | "ready"
  | "language"
  | "setLanguage"
  | "theme"
  | "setTheme"
  | "settings"
  | "updateSettings"
  | "saveNow"
  | "generating"
  | "setGenerating"
  | "building"
  | "setBuilding"
  | "builds"
>;

/** A project as the project list shows it. */
export type ProjectEntry = Pick<Project, "id" | "name" | "icon" | "updatedAt">;

/** The operations on the projects, the open project's id and the list as it is shown: all of it
 * the same while only the open project's generations or other unshown fields change. */
export type ProjectActions = Pick<
  AppContextValue,
  | "createProject"
  | "openProject"
  | "deleteProject"
  | "saveProject"
  | "updateCurrentProject"
  | "addGeneration"
  | "addSnapshot"
  | "removeSnapshot"
  | "restoreSnapshot"
  | "setCurrentGenerationId"
> & { openProjectId: string | null; projectList: ProjectEntry[] };

export const AppContext = createContext<AppContextValue | null>(null);
const SettingsContext = createContext<AppSettingsSlice | null>(null);
const ActionsContext = createContext<ProjectActions | null>(null);

function within<T>(value: T | null, hook: string): T {
  if (!value) throw new Error(`${hook} must be used within AppProvider`);
  return value;
}

/** The whole context value; a view that reads it is shown again at every change of any state. */
export function useApp(): AppContextValue {
  return within(useContext(AppContext), "useApp");
}

/** Settings, language, theme and flags; the same value while none of them changes. */
export function useAppSettings(): AppSettingsSlice {
  return within(useContext(SettingsContext), "useAppSettings");
}

/** The project operations, the open project's id and the shown list; an edit of the open
 * project's files leaves it as it was. */
export function useProjectActions(): ProjectActions {
  return within(useContext(ActionsContext), "useProjectActions");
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

/** `next`, or the value given before as long as `same` finds nothing changed since. */
function useKept<T>(next: T, same: (before: T, next: T) => boolean): T {
  const kept = useRef(next);
  const value = same(kept.current, next) ? kept.current : next;
  useLayoutEffect(() => {
    kept.current = value;
  });
  return value;
}

function sameFields<T extends object>(before: T, next: T): boolean {
  const a = before as Record<string, unknown>;
  const fields = Object.entries(next);
  return fields.length === Object.keys(a).length && fields.every(([k, v]) => Object.is(a[k], v));
}

function sameEntries(before: ProjectEntry[], next: ProjectEntry[]): boolean {
  return (
    before.length === next.length &&
    next.every(
      (e, i) =>
        e.id === before[i].id && e.name === before[i].name && e.icon === before[i].icon && e.updatedAt === before[i].updatedAt,
    )
  );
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

  // The operations are made again only when what they read changes, so that the parts of the
  // context that hold them stay the same across edits. They use refs and state setters only,
  // unless their dependencies say otherwise.
  const scheduleSettingsSave = useCallback(() => {
    if (!loadSucceeded.current) return;
    if (settingsTimer.current) clearTimeout(settingsTimer.current);
    settingsTimer.current = setTimeout(() => {
      settingsTimer.current = null;
      api.saveSettings(latestSettings.current).catch(ignore);
    }, SETTINGS_SAVE_DELAY_MS);
  }, []);

  const setLanguage = useCallback(
    (next: string) => {
      setLanguageState(next);
      setSettings((s) => ({ ...s, language: next }));
      document.documentElement.setAttribute("lang", next);
      scheduleSettingsSave();
    },
    [scheduleSettingsSave],
  );
  const setTheme = useCallback(
    (next: string) => {
      setThemeState(next);
      setSettings((s) => ({ ...s, theme: next }));
      scheduleSettingsSave();
    },
    [scheduleSettingsSave],
  );
  const updateSettings = useCallback(
    (patch: Partial<AppSettings>) => {
      setSettings((s) => ({ ...s, ...patch }));
      scheduleSettingsSave();
    },
    [scheduleSettingsSave],
  );
  const saveNow = useCallback(
    async (given?: AppSettings): Promise<SaveOutcome> => {
      if (!loadSucceeded.current) return { status: "skipped" };
      try {
        await api.saveSettings(given ?? settings);
        return { status: "stored" };
      } catch (e) {
        return { status: "refused", error: typeof e === "string" ? e : e instanceof Error ? e.message : String(e) };
      }
    },
    [settings],
  );

  const createProject = useCallback(async (name: string) => {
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
  }, []);
  const openProject = useCallback(async (id: string) => {
    setCurrentProjectId(id);
  }, []);
  const deleteProject = useCallback(async (id: string) => {
    setProjects((list) => list.filter((p) => p.id !== id));
    setCurrentProjectId((cur) => (cur === id ? null : cur));
    api.deleteProject(id).catch(ignore);
  }, []);
  const duplicateProject = useCallback(
    async (id: string) => {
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
    [projects],
  );
  const saveProject = useCallback(async (project: Project) => {
    setProjects((list) => upsertById(list, project));
    api.saveProject(project).catch(ignore);
  }, []);

  // The operations below act on the project that was open when the caller took them.
  const openId = currentProjectId;
  const changeOpenProject = useCallback(
    (change: (p: Project) => Project) => {
      if (openId === null) return;
      setProjects((list) => list.map((p) => (p.id === openId ? change(p) : p)));
    },
    [openId],
  );
  const updateCurrentProject = useCallback(
    (patch: Partial<Project>) => {
      const now = Date.now();
      changeOpenProject((p) => ({ ...p, ...patch, updatedAt: now }));
    },
    [changeOpenProject],
  );
  const addGeneration = useCallback(
    (generation: Generation) => {
      changeOpenProject((p) => ({
        ...p,
        generations: upsertById(p.generations, generation),
        currentGenerationId: generation.id,
      }));
    },
    [changeOpenProject],
  );
  const addSnapshot = useCallback(
    (snapshot: ProjectSnapshot) => {
      changeOpenProject((p) => ({ ...p, history: upsertById(p.history, snapshot) }));
    },
    [changeOpenProject],
  );
  const removeSnapshot = useCallback(
    (id: string) => {
      changeOpenProject((p) => ({ ...p, history: p.history.filter((s) => s.id !== id) }));
    },
    [changeOpenProject],
  );
  const restoreSnapshot = useCallback(
    (snapshot: ProjectSnapshot) => {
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
    [changeOpenProject, settings],
  );
  const setCurrentGenerationId = useCallback(
    (id: string) => {
      changeOpenProject((p) => ({ ...p, currentGenerationId: id }));
    },
    [changeOpenProject],
  );

  const settingsSlice = useKept<AppSettingsSlice>(
    {
      ready,
      language,
      setLanguage,
      theme,
      setTheme,
      settings,
      updateSettings,
      saveNow,
      generating,
      setGenerating,
      building,
      setBuilding,
      builds,
    },
    sameFields,
  );
  // The list as the project list shows it, kept while no entry changes.
  const entries = useMemo(
    () => projects.map(({ id, name, icon, updatedAt }): ProjectEntry => ({ id, name, icon, updatedAt })),
    [projects],
  );
  const projectList = useKept(entries, sameEntries);
  const actions = useKept<ProjectActions>(
    {
      createProject,
      openProject,
      deleteProject,
      saveProject,
      updateCurrentProject,
      addGeneration,
      addSnapshot,
      removeSnapshot,
      restoreSnapshot,
      setCurrentGenerationId,
      openProjectId: currentProject ? currentProject.id : null,
      projectList,
    },
    sameFields,
  );

  // The whole value, with its keys in their order, made from the two parts and the project data.
  const value = useMemo<AppContextValue>(() => {
    const s = settingsSlice;
    const a = actions;
    return {
      ready: s.ready,
      language: s.language,
      setLanguage: s.setLanguage,
      theme: s.theme,
      setTheme: s.setTheme,
      settings: s.settings,
      updateSettings: s.updateSettings,
      saveNow: s.saveNow,
      projects,
      createProject: a.createProject,
      openProject: a.openProject,
      deleteProject: a.deleteProject,
      duplicateProject,
      saveProject: a.saveProject,
      updateCurrentProject: a.updateCurrentProject,
      addGeneration: a.addGeneration,
      addSnapshot: a.addSnapshot,
      removeSnapshot: a.removeSnapshot,
      restoreSnapshot: a.restoreSnapshot,
      currentProject,
      currentGeneration,
      setCurrentGenerationId: a.setCurrentGenerationId,
      generating: s.generating,
      setGenerating: s.setGenerating,
      building: s.building,
      setBuilding: s.setBuilding,
      builds: s.builds,
    };
  }, [settingsSlice, actions, projects, duplicateProject, currentProject, currentGeneration]);

  return (
    <SettingsContext.Provider value={settingsSlice}>
      <ActionsContext.Provider value={actions}>
        <AppContext.Provider value={value}>{children}</AppContext.Provider>
      </ActionsContext.Provider>
    </SettingsContext.Provider>
  );
}
