// The page's one shared state: settings, language, theme, the projects and the open project,
// with the operations that change them and the stores that write them back to the native side.
// What each operation makes of the state is a pure function in ./changes; here are the effects.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import * as api from "../api/commands";
import type { AppSettings, BuildInfo, Generation, Project, ProjectSnapshot } from "../types";
import { makeId } from "../lib/ids";
import {
  changeProject,
  currentGenerationOf,
  duplicateOf,
  mergeLoadedSettings,
  newProject,
  patchProject,
  restoredGeneration,
  startStateOf,
  upsertById,
  withCurrentGeneration,
  withGeneration,
  withoutSnapshot,
  withRestored,
  withSnapshot,
} from "./changes";

export { currentGenerationOf };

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
export type SaveOutcome = { status: "stored" } | { status: "refused"; error: string } | { status: "skipped" };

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

/** `next`, or the value given before as long as `same` finds nothing changed since. A change is
 * kept while rendering, so React renders the provider once more before its children. */
function useKept<T>(next: T, same: (before: T, next: T) => boolean): T {
  const [kept, setKept] = useState(next);
  if (kept === next || same(kept, next)) return kept;
  setKept(next);
  return next;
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
        e.id === before[i].id &&
        e.name === before[i].name &&
        e.icon === before[i].icon &&
        e.updatedAt === before[i].updatedAt,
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
    const query = typeof window.matchMedia === "function" ? window.matchMedia("(prefers-color-scheme: light)") : null;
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
      takeStartLoad().then((results) => {
        const start = startStateOf(results);
        if (start === null) {
          setReady(true);
          return;
        }
        loadSucceeded.current = true;
        const { settings: loadedSettings, projects: list } = start;
        if (start.language !== null) setLanguageState(start.language);
        if (start.theme !== null) setThemeState(start.theme);
        if (loadedSettings !== null) setSettings((s) => mergeLoadedSettings(s, loadedSettings));
        if (list !== null) {
          setProjects(list);
          if (list.length > 0) setCurrentProjectId((cur) => cur ?? list[0].id);
        }
        setBuilds(start.builds);
        setReady(true);
      });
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
    const project = newProject(makeId("proj_", now), name, now);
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
      const copy = duplicateOf(source, makeId("proj_", now), now);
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
      setProjects((list) => changeProject(list, openId, change));
    },
    [openId],
  );
  const updateCurrentProject = useCallback(
    (patch: Partial<Project>) => {
      const now = Date.now();
      changeOpenProject((p) => patchProject(p, patch, now));
    },
    [changeOpenProject],
  );
  const addGeneration = useCallback(
    (generation: Generation) => {
      changeOpenProject((p) => withGeneration(p, generation));
    },
    [changeOpenProject],
  );
  const addSnapshot = useCallback(
    (snapshot: ProjectSnapshot) => {
      changeOpenProject((p) => withSnapshot(p, snapshot));
    },
    [changeOpenProject],
  );
  const removeSnapshot = useCallback(
    (id: string) => {
      changeOpenProject((p) => withoutSnapshot(p, id));
    },
    [changeOpenProject],
  );
  const restoreSnapshot = useCallback(
    (snapshot: ProjectSnapshot) => {
      const now = Date.now();
      const generation = restoredGeneration(snapshot, settings, makeId("gen_", now), now);
      changeOpenProject((p) => withRestored(p, snapshot, generation));
      return generation;
    },
    [changeOpenProject, settings],
  );
  const setCurrentGenerationId = useCallback(
    (id: string) => {
      changeOpenProject((p) => withCurrentGeneration(p, id));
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
