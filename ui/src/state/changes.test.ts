import { describe, expect, test } from "vitest";
import {
  currentGenerationOf,
  duplicateOf,
  mergeLoadedSettings,
  patchProject,
  restoredGeneration,
  startStateOf,
  upsertById,
  withGeneration,
  withoutSnapshot,
  withRestored,
  withSnapshot,
} from "./changes";
import { defaultSettings } from "./AppContext";
import { generation, project, snapshot } from "../test/records";

/** Frozen all the way down: a change that writes into the state before throws. */
function frozen<T>(value: T): T {
  if (typeof value === "object" && value !== null) {
    for (const v of Object.values(value)) frozen(v);
    Object.freeze(value);
  }
  return value;
}

const ok = (value: unknown): PromiseSettledResult<unknown> => ({ status: "fulfilled", value });
const failed: PromiseSettledResult<unknown> = { status: "rejected", reason: "nein" };

describe("upsertById", () => {
  const a = { id: "a", n: 1 };
  const b = { id: "b", n: 2 };
  test.each([
    [
      "replaces the first of that id where it stands",
      [a, b, { ...a, n: 3 }],
      { id: "a", n: 9 },
      [{ id: "a", n: 9 }, b, { id: "a", n: 3 }],
    ],
    ["puts an unknown id first", [a, b], { id: "c", n: 4 }, [{ id: "c", n: 4 }, a, b]],
    ["puts the item into an empty list", [], a, [a]],
  ])("%s", (_, list, item, expected) => {
    expect(upsertById(frozen(list), item)).toEqual(expected);
  });
});

describe("the start answers", () => {
  test("a stored record is merged key by key: null and missing keep the value, others are taken as they are", () => {
    const merged = mergeLoadedSettings(frozen({ ...defaultSettings }), {
      language: null,
      temperature: "hot",
      maxTokens: 0,
      unknown: "x",
    });
    expect(merged).toEqual({ ...defaultSettings, temperature: "hot", maxTokens: 0 });
  });

  test.each([
    ["the settings", [failed, ok([]), ok([])]],
    ["the projects", [ok({}), failed, ok([])]],
    ["the builds", [ok({}), ok([]), failed]],
  ])("a failed answer for %s takes nothing", (_, results) => {
    expect(startStateOf(results)).toBeNull();
  });

  test.each([
    ["a full record", { language: "en", theme: "light" }, "en", "light", true],
    ["empty language and theme", { language: "", theme: "" }, null, null, true],
    ["texts of another type", { language: 1, theme: false }, null, null, true],
    ["a list", ["en"], null, null, false],
    ["null", null, null, null, false],
    ["a text", "en", null, null, false],
  ])("settings given as %s", (_, settings, language, theme, taken) => {
    const start = startStateOf([ok(settings), ok([]), ok([])])!;
    expect(start).toMatchObject({ language, theme, settings: taken ? settings : null });
  });

  test.each([
    ["lists", [project("p")], [{ id: "b" }], [project("p")], [{ id: "b" }]],
    ["other values", { p: 1 }, null, null, []],
  ])("projects and builds as %s", (_, projects, builds, expectedProjects, expectedBuilds) => {
    const start = startStateOf([ok({}), ok(projects), ok(builds)])!;
    expect(start.projects).toEqual(expectedProjects);
    expect(start.builds).toEqual(expectedBuilds);
  });
});

describe("changes of a project", () => {
  const gens = [generation("g1"), generation("g2")];

  test("an edit of fields sets updatedAt", () => {
    const p = frozen(project("p", { updatedAt: 1 }));
    expect(patchProject(p, { appName: "Neu" }, 42)).toEqual({ ...p, appName: "Neu", updatedAt: 42 });
  });

  test.each([
    ["a known id replaces it in place", generation("g2", { prompt: "neu" }), ["g1", "g2"]],
    ["a new id goes first", generation("g3"), ["g3", "g1", "g2"]],
  ])("a generation with %s and becomes current", (_, gen, ids) => {
    const next = withGeneration(frozen(project("p", { generations: gens, currentGenerationId: "g1" })), gen);
    expect(next.generations.map((g) => g.id)).toEqual(ids);
    expect(next.generations.find((g) => g.id === gen.id)).toBe(gen);
    expect(next.currentGenerationId).toBe(gen.id);
  });

  test("a snapshot replaces one of its id; removing takes every entry of the id", () => {
    const p = frozen(project("p", { history: [snapshot("s1"), snapshot("s2"), snapshot("s1", { name: "again" })] }));
    expect(withSnapshot(p, snapshot("s1", { name: "neu" })).history.map((s) => s.name)).toEqual([
      "neu",
      "snap",
      "again",
    ]);
    expect(withoutSnapshot(p, "s1").history.map((s) => s.id)).toEqual(["s2"]);
  });

  test("a restored snapshot becomes a new first, current generation with the settings' parameters", () => {
    const snap = snapshot("s1", { prompt: "wie damals" });
    const settings = { ...defaultSettings, model: "openai", temperature: 1.2, maxTokens: 640 };
    const gen = restoredGeneration(snap, settings, "gen_9", 77);
    expect(gen).toEqual({
      id: "gen_9",
      prompt: "wie damals",
      promptType: "auto",
      params: { model: "openai", temperature: 1.2, maxTokens: 640, seed: 0 },
      files: snap.files,
      createdAt: 77,
      status: "success",
    });
    const next = withRestored(frozen(project("p", { generations: gens, history: [snapshot("s0")] })), snap, gen);
    expect(next.generations.map((g) => g.id)).toEqual(["gen_9", "g1", "g2"]);
    expect(next.currentGenerationId).toBe("gen_9");
    expect(next.history.map((s) => s.id)).toEqual(["s1", "s0"]);
  });

  test("a duplicate has a new id, name and times, no history, and generations of its own", () => {
    const source = frozen(project("p", { generations: gens, history: [snapshot("s1")], currentGenerationId: "g2" }));
    const copy = duplicateOf(source, "proj_2", 500);
    expect(copy).toEqual({
      ...source,
      id: "proj_2",
      name: "name of p (Copy)",
      createdAt: 500,
      updatedAt: 500,
      history: [],
    });
    copy.generations.forEach((g, i) => expect(g).not.toBe(source.generations[i]));
  });

  test.each([
    ["the current id", "g2", "g2"],
    ["an unknown id: the first", "gx", "g1"],
    ["no id: the first", null, "g1"],
  ])("the current generation for %s", (_, currentGenerationId, expected) => {
    expect(currentGenerationOf(project("p", { generations: gens, currentGenerationId }))?.id).toBe(expected);
  });

  test("no project or no generations: no current generation", () => {
    expect(currentGenerationOf(null)).toBeNull();
    expect(currentGenerationOf(project("p"))).toBeNull();
  });
});
