import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import {
  beginStartLoad,
  defaultSettings,
  useApp,
  useAppSettings,
  useProjectActions,
  type AppSettingsSlice,
  type ProjectActions,
} from "./AppContext";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { flush, renderApp } from "../test/renderApp";
import { generation, project, snapshot } from "../test/records";
import type { Project } from "../types";

const T0 = Date.UTC(2025, 4, 6, 12, 0, 0);
let bridge: FakeBridge;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
  bridge = installFakeBridge();
  document.documentElement.removeAttribute("lang");
  document.documentElement.removeAttribute("data-theme");
});

afterEach(() => {
  vi.useRealTimers();
});

async function advance(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
  await flush();
}

const savedProjects = () => bridge.callsOf("save_project").map((c) => (c.args.project as Project).id);

describe("initial load", () => {
  test("sends the three start commands together, in order, before any answer", async () => {
    const release = bridge.hold("get_settings");
    const { app } = await renderApp();
    expect(bridge.calls.map((c) => c.name)).toEqual(["get_settings", "list_projects", "list_builds"]);
    expect(app.current.ready).toBe(false);
    release();
    await flush();
    expect(app.current.ready).toBe(true);
  });

  test("start commands sent before the first render are taken by the provider, not sent again", async () => {
    bridge.answer("list_projects", [project("proj_a")]);
    beginStartLoad();
    beginStartLoad();
    expect(bridge.calls.map((c) => c.name)).toEqual(["get_settings", "list_projects", "list_builds"]);
    const { app, view } = await renderApp();
    expect(bridge.calls).toHaveLength(3);
    expect(app.current.ready).toBe(true);
    expect(app.current.projects.map((p) => p.id)).toEqual(["proj_a"]);
    // A provider started later asks anew.
    view.unmount();
    const second = await renderApp();
    expect(bridge.calls.map((c) => c.name).slice(3)).toEqual(["get_settings", "list_projects", "list_builds"]);
    expect(second.app.current.ready).toBe(true);
  });

  test("takes the stored settings, projects and builds and opens the first project", async () => {
    bridge.answer("get_settings", {
      ...defaultSettings,
      language: "en",
      theme: "light",
      apiKey: "sk-1",
      temperature: 0.2,
    });
    bridge.answer("list_projects", [project("proj_a"), project("proj_b")]);
    bridge.answer("list_builds", [{ id: "b1" }]);
    const { app } = await renderApp();
    const c = app.current;
    expect(c.ready).toBe(true);
    expect(c.language).toBe("en");
    expect(c.theme).toBe("light");
    expect(c.settings).toEqual({
      ...defaultSettings,
      language: "en",
      theme: "light",
      apiKey: "sk-1",
      temperature: 0.2,
    });
    expect(c.projects.map((p) => p.id)).toEqual(["proj_a", "proj_b"]);
    expect(c.currentProject?.id).toBe("proj_a");
    expect(c.builds).toEqual([{ id: "b1" }]);
    expect(document.documentElement.getAttribute("lang")).toBe("en");
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
  });

  test("empty language and theme stay out of the page fields; null values keep the defaults", async () => {
    bridge.answer("get_settings", { language: "", theme: "", apiKey: null, model: "m2", maxTokens: null });
    const { app } = await renderApp();
    expect(app.current.language).toBe("de");
    expect(app.current.theme).toBe("dark");
    expect(app.current.settings).toEqual({ ...defaultSettings, language: "", theme: "", model: "m2" });
    act(() => app.current.setLanguage("en"));
    expect(app.current.settings.language).toBe("en");
  });

  test.each([["get_settings"], ["list_projects"], ["list_builds"]])(
    "a failing %s loses all three answers and no settings are ever sent",
    async (failing) => {
      bridge.answer("get_settings", { ...defaultSettings, language: "en" });
      bridge.answer("list_projects", [project("proj_a")]);
      bridge.answer("list_builds", [{ id: "b1" }]);
      bridge.fail(failing, "Fehler beim Lesen");
      const { app } = await renderApp();
      expect(app.current.ready).toBe(true);
      expect(app.current.language).toBe("de");
      expect(app.current.settings).toEqual(defaultSettings);
      expect(app.current.projects).toEqual([]);
      expect(app.current.currentProject).toBeNull();
      expect(app.current.builds).toEqual([]);

      act(() => app.current.setTheme("light"));
      act(() => app.current.setLanguage("en"));
      act(() => app.current.updateSettings({ apiKey: "k" }));
      await expect(app.current.saveNow()).resolves.toEqual({ status: "skipped" });
      await expect(app.current.saveNow({ ...defaultSettings, apiKey: "x" })).resolves.toEqual({ status: "skipped" });
      await advance(10_000);
      expect(bridge.callsOf("save_settings")).toEqual([]);
      // The page still works with its defaults.
      expect(app.current.theme).toBe("light");
      expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    },
  );

  test("an early failure still waits for the other answers before the page is ready", async () => {
    bridge.fail("get_settings", "Fehler beim Lesen");
    const releaseProjects = bridge.hold("list_projects");
    const releaseBuilds = bridge.hold("list_builds");
    const { app } = await renderApp();
    expect(app.current.ready).toBe(false);
    releaseProjects([project("proj_a")]);
    await flush();
    expect(app.current.ready).toBe(false);
    releaseBuilds();
    await flush();
    expect(app.current.ready).toBe(true);
    expect(app.current.projects).toEqual([]);
  });

  test("answers arriving in another order are all taken", async () => {
    bridge.answer("list_projects", [project("proj_a")]);
    const releaseSettings = bridge.hold("get_settings");
    const releaseProjects = bridge.hold("list_projects");
    const { app } = await renderApp();
    releaseProjects();
    await flush();
    expect(app.current.ready).toBe(false);
    releaseSettings({ ...defaultSettings, language: "en" });
    await flush();
    expect(app.current.language).toBe("en");
    expect(app.current.currentProject?.id).toBe("proj_a");
  });
});

describe("timed store of the settings", () => {
  test("no store after loading; one store 600 ms after the last of several changes", async () => {
    bridge.answer("get_settings", { ...defaultSettings, language: "en" });
    const { app } = await renderApp();
    await advance(5000);
    expect(bridge.callsOf("save_settings")).toEqual([]);

    act(() => app.current.setTheme("light"));
    await advance(300);
    act(() => app.current.updateSettings({ model: "openai-large" }));
    await advance(300);
    act(() => app.current.setLanguage("de"));
    await advance(599);
    expect(bridge.callsOf("save_settings")).toEqual([]);
    await advance(1);
    expect(bridge.callsOf("save_settings")).toEqual([
      {
        name: "save_settings",
        args: { settings: { ...defaultSettings, language: "de", theme: "light", model: "openai-large" } },
      },
    ]);
    await advance(5000);
    expect(bridge.callsOf("save_settings")).toHaveLength(1);
  });

  test("a failed store is ignored and the next change stores again", async () => {
    const { app } = await renderApp();
    bridge.fail("save_settings", "kaputt");
    act(() => app.current.setTheme("light"));
    await advance(600);
    act(() => app.current.setTheme("dark"));
    await advance(600);
    expect(bridge.callsOf("save_settings")).toHaveLength(2);
    expect(app.current.settings.theme).toBe("dark");
  });

  test("saveNow stores at once: the given settings, else the context's", async () => {
    const { app } = await renderApp();
    act(() => app.current.updateSettings({ apiKey: "abc" }));
    await act(() => app.current.saveNow());
    const given = { ...defaultSettings, maxTokens: 42 };
    await act(() => app.current.saveNow(given));
    const sent = bridge.callsOf("save_settings").map((c) => c.args.settings);
    expect(sent).toEqual([{ ...defaultSettings, apiKey: "abc" }, given]);
  });

  test("saveNow is fulfilled even when the store fails, telling how it ended", async () => {
    const { app } = await renderApp();
    bridge.fail("save_settings", "kaputt");
    await expect(app.current.saveNow()).resolves.toEqual({ status: "refused", error: "kaputt" });
    bridge.answer("save_settings", null);
    await expect(app.current.saveNow()).resolves.toEqual({ status: "stored" });
  });

  test("setLanguage sets the root element's lang at once", async () => {
    const { app } = await renderApp();
    app.current.setLanguage("en");
    expect(document.documentElement.getAttribute("lang")).toBe("en");
  });
});

describe("timed store of the open project", () => {
  test("the project opened by the load is stored 700 ms after it", async () => {
    bridge.answer("list_projects", [project("proj_a"), project("proj_b")]);
    await renderApp();
    await advance(699);
    expect(savedProjects()).toEqual([]);
    await advance(1);
    expect(savedProjects()).toEqual(["proj_a"]);
    await advance(5000);
    expect(savedProjects()).toEqual(["proj_a"]);
  });

  test("edits restart the timer; switching cancels it and starts one for the newly opened", async () => {
    bridge.answer("list_projects", [project("proj_a"), project("proj_b")]);
    const { app } = await renderApp();
    await advance(700);
    bridge.calls.length = 0;

    for (let i = 1; i <= 5; i++) {
      act(() => app.current.updateCurrentProject({ description: `d${i}` }));
      if (i < 5) await advance(100);
    }
    await advance(699);
    expect(savedProjects()).toEqual([]);
    await advance(1);
    expect(bridge.callsOf("save_project").map((c) => c.args.project)).toEqual([
      expect.objectContaining({ id: "proj_a", description: "d5" }),
    ]);

    bridge.calls.length = 0;
    act(() => app.current.updateCurrentProject({ description: "late" }));
    await advance(300);
    await act(() => app.current.openProject("proj_b"));
    await advance(699);
    expect(savedProjects()).toEqual([]);
    await advance(1);
    expect(savedProjects()).toEqual(["proj_b"]);
    // The first project's change stays in memory and is stored when it is opened again.
    expect(app.current.projects[0].description).toBe("late");
    await act(() => app.current.openProject("proj_a"));
    await advance(700);
    expect(bridge.callsOf("save_project").at(-1)?.args.project).toMatchObject({ id: "proj_a", description: "late" });
  });

  test("a failed store is ignored and the record stays changed", async () => {
    bridge.answer("list_projects", [project("proj_a")]);
    bridge.fail("save_project", "Ungültiges Projekt");
    const { app } = await renderApp();
    act(() => app.current.updateCurrentProject({ name: "neu" }));
    await advance(700);
    expect(savedProjects()).toEqual(["proj_a"]);
    expect(app.current.currentProject?.name).toBe("neu");
  });
});

describe("project operations", () => {
  test("createProject puts the new record first, opens it and stores it at once and 700 ms later", async () => {
    bridge.answer("list_projects", [project("proj_a")]);
    const { app } = await renderApp();
    bridge.calls.length = 0;
    let created!: Project;
    await act(async () => {
      created = await app.current.createProject("Neues Projekt");
    });
    expect(created).toEqual({
      id: expect.stringMatching(new RegExp(`^proj_${T0}_[0-9a-z]{1,6}$`)),
      name: "Neues Projekt",
      description: "",
      appName: "",
      version: "1.0.0",
      icon: "🤖",
      createdAt: T0,
      updatedAt: T0,
      history: [],
      currentGenerationId: null,
      generations: [],
    });
    expect(Object.keys(created)).toEqual([
      "id",
      "name",
      "description",
      "appName",
      "version",
      "icon",
      "createdAt",
      "updatedAt",
      "history",
      "currentGenerationId",
      "generations",
    ]);
    expect(app.current.projects.map((p) => p.id)).toEqual([created.id, "proj_a"]);
    expect(app.current.currentProject).toBe(app.current.projects[0]);
    expect(savedProjects()).toEqual([created.id]);
    await advance(700);
    expect(savedProjects()).toEqual([created.id, created.id]);
  });

  test("saveProject replaces by id in place or puts the record first, and does not open it", async () => {
    bridge.answer("list_projects", [project("proj_a"), project("proj_b")]);
    const { app } = await renderApp();
    await advance(700);
    bridge.calls.length = 0;

    await act(() => app.current.saveProject(project("proj_b", { name: "B2" })));
    await act(() => app.current.saveProject(project("proj_c")));
    expect(app.current.projects.map((p) => `${p.id}:${p.name}`)).toEqual([
      "proj_c:name of proj_c",
      "proj_a:name of proj_a",
      "proj_b:B2",
    ]);
    expect(app.current.currentProject?.id).toBe("proj_a");
    expect(savedProjects()).toEqual(["proj_b", "proj_c"]);
    await advance(700);
    // Neither record is the open one, so no timed store follows.
    expect(savedProjects()).toEqual(["proj_b", "proj_c"]);

    await act(() => app.current.saveProject(project("proj_a", { name: "A2" })));
    await advance(700);
    expect(savedProjects()).toEqual(["proj_b", "proj_c", "proj_a", "proj_a"]);
  });

  test("deleteProject of the open project closes it, cancels its store and deletes it once", async () => {
    bridge.answer("list_projects", [project("proj_a"), project("proj_b")]);
    const { app } = await renderApp();
    await act(() => app.current.deleteProject("proj_a"));
    await advance(5000);
    expect(app.current.projects.map((p) => p.id)).toEqual(["proj_b"]);
    expect(app.current.currentProject).toBeNull();
    expect(bridge.callsOf("delete_project")).toEqual([{ name: "delete_project", args: { id: "proj_a" } }]);
    expect(bridge.callsOf("save_project")).toEqual([]);
  });

  test("deleteProject of another project keeps the open one; a failed deletion is ignored", async () => {
    bridge.answer("list_projects", [project("proj_a"), project("proj_b")]);
    bridge.fail("delete_project", "Projekt nicht gefunden");
    const { app } = await renderApp();
    await act(() => app.current.deleteProject("proj_b"));
    await flush();
    expect(app.current.projects.map((p) => p.id)).toEqual(["proj_a"]);
    expect(app.current.currentProject?.id).toBe("proj_a");
  });

  test("duplicateProject copies a known project and gives null for an unknown id", async () => {
    const gen = generation("gen_1");
    bridge.answer("list_projects", [
      project("proj_a", { history: [snapshot("gen_1")], generations: [gen], currentGenerationId: "gen_1" }),
    ]);
    const { app } = await renderApp();
    bridge.calls.length = 0;

    await expect(app.current.duplicateProject("proj_x")).resolves.toBeNull();
    expect(bridge.calls).toEqual([]);

    let copy!: Project | null;
    await act(async () => {
      copy = await app.current.duplicateProject("proj_a");
    });
    expect(copy).toMatchObject({
      name: "name of proj_a (Copy)",
      createdAt: T0,
      updatedAt: T0,
      history: [],
      currentGenerationId: "gen_1",
      generations: [gen],
    });
    expect(copy!.id).not.toBe("proj_a");
    expect(app.current.projects[0]).toBe(copy);
    expect(app.current.currentProject).toBe(copy);
    expect(savedProjects()).toEqual([copy!.id]);
  });

  test("openProject takes any id, also one without a project", async () => {
    bridge.answer("list_projects", [project("proj_a")]);
    const { app } = await renderApp();
    await act(() => app.current.openProject("proj_none"));
    expect(app.current.currentProject).toBeNull();
    expect(app.current.currentGeneration).toBeNull();
  });
});

describe("operations on the open project", () => {
  async function withOpenProject(extra: Partial<Project> = {}) {
    bridge.answer("list_projects", [project("proj_a", extra), project("proj_b")]);
    const r = await renderApp();
    await advance(700);
    bridge.calls.length = 0;
    return r.app;
  }

  test("updateCurrentProject sets updatedAt to now, whatever the keys hold", async () => {
    const app = await withOpenProject();
    vi.setSystemTime(T0 + 5000);
    act(() => app.current.updateCurrentProject({ appName: "Tool", updatedAt: 1 }));
    expect(app.current.currentProject).toMatchObject({ appName: "Tool", updatedAt: T0 + 5000 });
    expect(app.current.projects[1]).toEqual(project("proj_b"));
  });

  test("addGeneration replaces a generation with its id in place, else puts it first; it becomes current", async () => {
    const app = await withOpenProject({
      generations: [generation("gen_1"), generation("gen_2")],
      currentGenerationId: "gen_1",
    });
    act(() => app.current.addGeneration(generation("gen_2", { prompt: "new" })));
    expect(app.current.currentProject?.generations.map((g) => `${g.id}:${g.prompt}`)).toEqual([
      "gen_1:prompt of gen_1",
      "gen_2:new",
    ]);
    expect(app.current.currentGeneration?.id).toBe("gen_2");

    act(() => app.current.addGeneration(generation("gen_3", { status: "failed", files: [], error: "x" })));
    expect(app.current.currentProject?.generations.map((g) => g.id)).toEqual(["gen_3", "gen_1", "gen_2"]);
    expect(app.current.currentGeneration?.status).toBe("failed");
    expect(app.current.currentProject?.updatedAt).toBe(200);
    await advance(700);
    expect(savedProjects()).toEqual(["proj_a"]);
  });

  test("addSnapshot keeps one entry per generation, updated where it stands", async () => {
    const app = await withOpenProject({ history: [snapshot("gen_1"), snapshot("gen_2")] });
    act(() => app.current.addSnapshot(snapshot("gen_2", { savedAt: 99, name: "renamed" })));
    act(() => app.current.addSnapshot(snapshot("gen_3")));
    expect(app.current.currentProject?.history.map((s) => `${s.id}:${s.savedAt}`)).toEqual([
      "gen_3:5",
      "gen_1:5",
      "gen_2:99",
    ]);
    expect(app.current.currentProject?.history[2].name).toBe("renamed");
    expect(app.current.currentProject?.updatedAt).toBe(200);
  });

  test("removeSnapshot removes every entry with the id", async () => {
    const app = await withOpenProject({
      history: [snapshot("gen_1"), snapshot("gen_2"), snapshot("gen_1")],
    });
    act(() => app.current.removeSnapshot("gen_1"));
    expect(app.current.currentProject?.history.map((s) => s.id)).toEqual(["gen_2"]);
  });

  test("restoreSnapshot adds a new current generation from the snapshot and keeps it in the history", async () => {
    const app = await withOpenProject({
      generations: [generation("gen_1")],
      currentGenerationId: "gen_1",
      history: [snapshot("gen_0")],
    });
    act(() => app.current.updateSettings({ model: "mistral", temperature: 0.3, maxTokens: 800 }));
    const snap = snapshot("gen_1");
    const now = Date.now();
    let restored!: ReturnType<typeof app.current.restoreSnapshot>;
    act(() => {
      restored = app.current.restoreSnapshot(snap);
    });
    expect(restored).toEqual({
      id: expect.stringMatching(new RegExp(`^gen_${now}_[0-9a-z]{1,6}$`)),
      prompt: snap.prompt,
      promptType: "auto",
      params: { model: "mistral", temperature: 0.3, maxTokens: 800, seed: 0 },
      files: snap.files,
      createdAt: now,
      status: "success",
    });
    expect("error" in restored).toBe(false);
    const p = app.current.currentProject!;
    expect(p.generations.map((g) => g.id)).toEqual([restored.id, "gen_1"]);
    expect(app.current.currentGeneration?.id).toBe(restored.id);
    expect(p.history.map((s) => s.id)).toEqual(["gen_1", "gen_0"]);
    expect(p.appName).toBe("App");
    expect(p.version).toBe("2.0.0");
  });

  test("setCurrentGenerationId changes only the current generation", async () => {
    const app = await withOpenProject({ generations: [generation("gen_1"), generation("gen_2")] });
    act(() => app.current.setCurrentGenerationId("gen_2"));
    expect(app.current.currentGeneration?.id).toBe("gen_2");
    expect(app.current.currentProject?.updatedAt).toBe(200);
  });

  test("changes in quick succession from one context value are all kept", async () => {
    const app = await withOpenProject();
    const held = app.current;
    act(() => {
      held.addGeneration(generation("gen_1"));
      held.addGeneration(generation("gen_2"));
      held.addSnapshot(snapshot("gen_1"));
    });
    expect(app.current.currentProject?.generations.map((g) => g.id)).toEqual(["gen_2", "gen_1"]);
    expect(app.current.currentProject?.history).toHaveLength(1);
  });

  test("an operation taken before a switch changes the earlier project and starts no timer", async () => {
    const app = await withOpenProject();
    const takenWhileAOpen = app.current.addGeneration;
    await act(() => app.current.openProject("proj_b"));
    await advance(700);
    bridge.calls.length = 0;

    act(() => takenWhileAOpen(generation("gen_late")));
    expect(app.current.projects[0].generations.map((g) => g.id)).toEqual(["gen_late"]);
    expect(app.current.currentProject?.id).toBe("proj_b");
    expect(app.current.currentProject?.generations).toEqual([]);
    await advance(5000);
    expect(bridge.callsOf("save_project")).toEqual([]);
  });

  test("an answer for a project deleted meanwhile is dropped", async () => {
    const app = await withOpenProject();
    const takenWhileAOpen = app.current.addGeneration;
    await act(() => app.current.deleteProject("proj_a"));
    act(() => takenWhileAOpen(generation("gen_late")));
    expect(app.current.projects.map((p) => p.id)).toEqual(["proj_b"]);
    expect(app.current.projects[0].generations).toEqual([]);
  });
});

describe("currentGeneration", () => {
  test.each<[string, Partial<Project>, string | null]>([
    [
      "the generation named by currentGenerationId",
      { currentGenerationId: "gen_2", generations: [generation("gen_1"), generation("gen_2")] },
      "gen_2",
    ],
    [
      "the first generation when the id names none",
      { currentGenerationId: "gen_x", generations: [generation("gen_1"), generation("gen_2")] },
      "gen_1",
    ],
    [
      "the first generation when there is no id",
      { currentGenerationId: null, generations: [generation("gen_1")] },
      "gen_1",
    ],
    ["none without generations", { currentGenerationId: "gen_1", generations: [] }, null],
  ])("is %s", async (_label, extra, expected) => {
    bridge.answer("list_projects", [project("proj_a", extra)]);
    const { app } = await renderApp();
    expect(app.current.currentGeneration?.id ?? null).toBe(expected);
  });
});

describe("theme on the root element", () => {
  function fakeColourScheme(light: boolean) {
    const listeners = new Set<() => void>();
    const query = {
      get matches() {
        return light;
      },
      media: "(prefers-color-scheme: light)",
      addEventListener: (_: string, l: () => void) => listeners.add(l),
      removeEventListener: (_: string, l: () => void) => listeners.delete(l),
    };
    const matchMedia = vi.fn(() => query);
    vi.stubGlobal("matchMedia", matchMedia);
    return {
      matchMedia,
      listeners,
      set(next: boolean) {
        light = next;
        act(() => listeners.forEach((l) => l()));
      },
    };
  }

  afterEach(() => vi.unstubAllGlobals());

  test('"system" follows the colour-scheme query until another theme is chosen', async () => {
    const scheme = fakeColourScheme(true);
    bridge.answer("get_settings", { ...defaultSettings, theme: "system" });
    const { app } = await renderApp();
    const root = document.documentElement;
    expect(scheme.matchMedia).toHaveBeenCalledWith("(prefers-color-scheme: light)");
    expect(root.getAttribute("data-theme")).toBe("light");
    scheme.set(false);
    expect(root.getAttribute("data-theme")).toBe("dark");
    scheme.set(true);
    expect(root.getAttribute("data-theme")).toBe("light");

    act(() => app.current.setTheme("dark"));
    expect(root.getAttribute("data-theme")).toBe("dark");
    expect(scheme.listeners.size).toBe(0);
    scheme.set(true);
    expect(root.getAttribute("data-theme")).toBe("dark");
  });

  test('the attribute is "dark" while the load runs and takes an unknown stored value unchanged', async () => {
    const release = bridge.hold("get_settings");
    await renderApp();
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    expect(document.documentElement.getAttribute("lang")).toBe("de");
    release({ ...defaultSettings, theme: "solarized" });
    await flush();
    expect(document.documentElement.getAttribute("data-theme")).toBe("solarized");
  });
});

// Views that show no file read the narrower parts of the context, so that an edit, which
// replaces the open project's record at every keystroke, renders them again only when
// something they show or use has changed.
describe("the narrower parts of the context", () => {
  type Seen = { settings: AppSettingsSlice; actions: ProjectActions };
  async function watch() {
    const seen: Seen[] = [];
    function Watcher() {
      seen.push({ settings: useAppSettings(), actions: useProjectActions() });
      return null;
    }
    const { app } = await renderApp(<Watcher />);
    return { app, last: () => seen[seen.length - 1] };
  }

  test("an edit of the open project's files leaves both as they were", async () => {
    const gen = generation("gen_1");
    bridge.answer("list_projects", [
      project("proj_a", { generations: [gen], currentGenerationId: "gen_1" }),
      project("proj_b"),
    ]);
    const { app, last } = await watch();
    const before = last();
    const addGeneration = app.current.addGeneration;
    act(() => app.current.addGeneration({ ...gen, files: [{ path: "a.js", content: "edited" }] }));
    act(() => app.current.addGeneration({ ...gen, files: [{ path: "a.js", content: "edited again" }] }));
    expect(app.current.currentGeneration?.files[0].content).toBe("edited again");
    expect(last().settings).toBe(before.settings);
    expect(last().actions).toBe(before.actions);
    expect(app.current.addGeneration).toBe(addGeneration);
    expect(before.actions.openProjectId).toBe("proj_a");
    expect(before.actions.projectList.map((e) => [e.id, e.name, e.icon, e.updatedAt])).toEqual([
      ["proj_a", "name of proj_a", "🤖", 200],
      ["proj_b", "name of proj_b", "🤖", 200],
    ]);
  });

  test.each<[string, (app: ReturnType<typeof useApp>) => void, keyof Seen]>([
    ["a change of the language", (app) => app.setLanguage("en"), "settings"],
    ["a generation started", (app) => app.setGenerating(true), "settings"],
    ["another project opened", (app) => void app.openProject("proj_b"), "actions"],
    ["a new name", (app) => app.updateCurrentProject({ name: "Neu" }), "actions"],
  ])("%s gives a new %s part", async (_name, change, part) => {
    bridge.answer("list_projects", [project("proj_a"), project("proj_b")]);
    const { app, last } = await watch();
    const before = last();
    act(() => change(app.current));
    expect(last()[part]).not.toBe(before[part]);
  });

  test("both are the context's own values", async () => {
    bridge.answer("list_projects", [project("proj_a")]);
    const { app, last } = await watch();
    const { settings, actions } = last();
    for (const [key, value] of Object.entries(settings))
      expect(app.current[key as keyof typeof app.current], key).toBe(value);
    const { openProjectId, projectList, ...operations } = actions;
    for (const [key, value] of Object.entries(operations))
      expect(app.current[key as keyof typeof app.current], key).toBe(value);
    expect(openProjectId).toBe(app.current.currentProject?.id);
    expect(projectList).toHaveLength(app.current.projects.length);
  });
});

test.each<[string, () => unknown]>([
  ["useAppSettings", useAppSettings],
  ["useProjectActions", useProjectActions],
])("%s outside AppProvider throws", (name, hook) => {
  function Lonely() {
    hook();
    return null;
  }
  vi.spyOn(console, "error").mockImplementation(() => {});
  expect(() => render(<Lonely />)).toThrow(`${name} must be used within AppProvider`);
});

test("useApp outside AppProvider throws", () => {
  function Lonely() {
    useApp();
    return null;
  }
  vi.spyOn(console, "error").mockImplementation(() => {});
  expect(() => render(<Lonely />)).toThrow("useApp must be used within AppProvider");
});
