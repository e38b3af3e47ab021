import { describe, expect, test } from "vitest";
import { englishTexts, germanTexts, translate } from "./texts";

describe("translate", () => {
  test.each([
    ["en", "settings.saved", "Settings saved."],
    ["de", "settings.saved", "Einstellungen gespeichert."],
    ["EN", "settings.saved", "Einstellungen gespeichert."],
    ["en-US", "settings.saved", "Einstellungen gespeichert."],
    ["", "nav.newProject", "Neues Projekt"],
    ["fr", "nav.newProject", "Neues Projekt"],
    ["en", "nav.newProject", "New Project"],
    ["en", "no.such.key", "no.such.key"],
    ["de", "no.such.key", "no.such.key"],
    // Keys of the object prototype are not texts.
    ["de", "toString", "toString"],
    ["en", "constructor", "constructor"],
  ])("(%j, %j) gives %j", (language, key, text) => {
    expect(translate(language, key)).toBe(text);
  });

  test("both tables hold the same 100 keys in the same order", () => {
    expect(Object.keys(germanTexts)).toHaveLength(100);
    expect(Object.keys(englishTexts)).toEqual(Object.keys(germanTexts));
  });

  test.each([
    [
      "settings.apiKey.placeholder",
      "Optional – für erweiterte Modelle und Bildgenerierung",
      "Optional - for advanced models and image generation",
    ],
    [
      "prompt.build.success",
      "Build erfolgreich! Die EXE liegt im Build-Ordner.",
      "Build successful! The EXE is in the build folder.",
    ],
    ["common.loading", "Wird geladen...", "Loading..."],
  ])("%s is written exactly", (key, de, en) => {
    expect(germanTexts[key]).toBe(de);
    expect(englishTexts[key]).toBe(en);
  });

  test("no text uses the ellipsis character", () => {
    for (const text of [...Object.values(germanTexts), ...Object.values(englishTexts)]) {
      expect(text).not.toContain("…");
    }
  });
});
