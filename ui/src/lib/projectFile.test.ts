import { describe, expect, test } from "vitest";
import { projectFileName, projectFileText, projectFromImport } from "./projectFile";
import { generation, project, snapshot } from "../test/records";

const NOW = 1_700_000_000_000;

const defaults = (name: string) => ({
  id: expect.stringMatching(new RegExp(`^proj_${NOW}_[0-9a-z]{1,6}$`)),
  name,
  description: "",
  appName: "",
  version: "1.0.0",
  icon: "🤖",
  createdAt: NOW,
  updatedAt: NOW,
  history: [],
  currentGenerationId: null,
  generations: [],
});

describe("projectFromImport", () => {
  test.each<[string, string, string, object]>([
    ["an empty object, ending in capitals", "{}", "Mein Tool.JSON", defaults("Mein Tool")],
    ["only the final ending is removed", "{}", "a.json.json", defaults("a.json")],
    ["a name without the ending stays whole", "{}", "notes.txt", defaults("notes.txt")],
    ["a number at the top", "42", "n.json", defaults("n")],
    ["a text at the top", '"hello"', "t.json", defaults("t")],
    ["an array at the top", '[{"name":"x"}]', "arr.json", defaults("arr")],
    ["a null name takes the file's name", '{"name":null}', "f.json", defaults("f")],
    ["an empty name stays empty", '{"name":""}', "f.json", defaults("")],
    ["a history that is an object", '{"history":{"a":1}}', "h.json", defaults("h")],
    ["generations that are a text", '{"generations":"x"}', "g.json", defaults("g")],
    [
      "values of any other type are taken unchanged",
      '{"name":7,"description":false,"appName":[1],"version":0,"icon":{"x":1},"currentGenerationId":5}',
      "v.json",
      {
        ...defaults("v"),
        name: 7,
        description: false,
        appName: [1],
        version: 0,
        icon: { x: 1 },
        currentGenerationId: 5,
      },
    ],
    [
      "times and id of the file are replaced",
      '{"id":"proj_old","createdAt":1,"updatedAt":2,"name":"Alt"}',
      "x.json",
      defaults("Alt"),
    ],
  ])("%s", (_label, text, fileName, expected) => {
    expect(projectFromImport(text, fileName, NOW)).toEqual(expected);
  });

  test.each([["not json"], [""], ["null"], ["{"]])("%j gives no project", (text) => {
    expect(projectFromImport(text, "x.json", NOW)).toBeNull();
  });

  test("an exported project comes back with its contents, a new id and new times", () => {
    const original = project("proj_a", {
      name: "Rechner",
      appName: "Calc",
      history: [snapshot("gen_1")],
      currentGenerationId: "gen_1",
      generations: [generation("gen_1"), generation("gen_2")],
    });
    const imported = projectFromImport(projectFileText(original), projectFileName(original), NOW)!;
    expect(imported).toEqual({ ...original, id: expect.any(String), createdAt: NOW, updatedAt: NOW });
    expect(imported.id).not.toBe(original.id);
    expect(Object.keys(imported)).toEqual(Object.keys(original));
  });

  test("importing the same text twice gives two ids", () => {
    const a = projectFromImport("{}", "x.json", NOW)!;
    const b = projectFromImport("{}", "x.json", NOW)!;
    expect(a.id).not.toBe(b.id);
  });

  test("keys of the object prototype are not taken as values", () => {
    expect(projectFromImport('{"__proto__":{"name":"p"}}', "proto.json", NOW)?.name).toBe("proto");
  });
});

describe("export file", () => {
  test("is the record indented by two spaces without a trailing newline, named after the project", () => {
    const p = project("proj_a", { name: "" });
    const text = projectFileText(p);
    expect(text).toBe(JSON.stringify(p, null, 2));
    expect(text.startsWith('{\n  "id": "proj_a",\n  "name": "",')).toBe(true);
    expect(text.endsWith("}")).toBe(true);
    expect(projectFileName(p)).toBe(".json");
  });
});
