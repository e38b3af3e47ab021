// The page's own rules in the real app: the start load, the settings store, export and import.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { Folders, Session, sleep, waitFor } from "./harness.mjs";

const projectNames = (s) =>
  s.execute("return [...document.querySelectorAll('.project-item .name')].map((e) => e.textContent);");

describe("start load and settings", () => {
  test("an unreadable settings.json is never written over, and its projects stay unlisted", async () => {
    const folders = new Folders();
    fs.mkdirSync(folders.projectsDir, { recursive: true });
    fs.writeFileSync(folders.settingsPath, "{ kaputt");
    fs.writeFileSync(
      path.join(folders.projectsDir, "proj_1.json"),
      JSON.stringify({
        id: "proj_1", name: "Gespeichert", description: "", appName: "", version: "1.0.0",
        icon: "🤖", createdAt: 1, updatedAt: 1, history: [], currentGenerationId: null, generations: [],
      }),
    );
    const s = await Session.start({ folders });
    try {
      assert.deepEqual(await projectNames(s), []);
      await s.selectValue(".topbar label:nth-of-type(2) select", "light");
      await s.selectValue(".topbar label:nth-of-type(1) select", "en");
      assert.equal(await s.execute("return document.documentElement.dataset.theme;"), "light");
      await sleep(1500);
      assert.equal(fs.readFileSync(folders.settingsPath, "utf8"), "{ kaputt");
    } finally {
      await s.close();
      folders.remove();
    }
  });

  test("a language change is stored 600 ms later and the next start shows it", async () => {
    let s = await Session.start();
    try {
      assert.equal(fs.existsSync(s.folders.settingsPath), false, "loading stores nothing");
      await s.selectValue(".topbar label:nth-of-type(1) select", "en");
      const stored = await waitFor(() => {
        if (!fs.existsSync(s.folders.settingsPath)) return null;
        return JSON.parse(fs.readFileSync(s.folders.settingsPath, "utf8"));
      }, { what: "settings.json" });
      assert.equal(stored.language, "en");
      assert.equal(stored.theme, "dark");
      s = await s.restart();
      assert.equal(await s.execute("return document.documentElement.lang;"), "en");
      assert.match(await s.text(await s.find(".sidebar h2")), /projects/i);
    } finally {
      await s.close();
      s.folders.remove();
    }
  });
});

describe("export and import", () => {
  test("the export is the open project as stored; importing it gives a second, new project", async () => {
    const s = await Session.start();
    try {
      await s.clickByText("Neues Projekt");
      const [stored] = await waitFor(() => {
        const files = s.folders.projectFiles();
        return files.length === 1 ? files : null;
      }, { what: "the new project's file" });

      await s.clickByText("Herunterladen");
      const exported = path.join(s.folders.downloadsDir, "Neues Projekt.json");
      await waitFor(() => fs.existsSync(exported) && fs.statSync(exported).size > 0, { what: "the download" });
      const text = fs.readFileSync(exported, "utf8");
      assert.deepEqual(JSON.parse(text), JSON.parse(stored.text));
      assert.ok(text.startsWith('{\n  "id": "proj_') && text.endsWith("}"), "indented by two spaces");

      const input = await s.find('input[type="file"]');
      await s.sendKeys(input, exported);
      await waitFor(() => s.folders.projectFiles().length === 2, { what: "the imported project's file" });
      const ids = s.folders.projectFiles().map((f) => JSON.parse(f.text).id);
      assert.notEqual(ids[0], ids[1]);
      assert.deepEqual(await projectNames(s), ["🤖 Neues Projekt", "🤖 Neues Projekt"]);
      const active = await s.execute("return document.querySelectorAll('.project-item')[0].classList.contains('active');");
      assert.equal(active, true, "the imported project is open");

      // A file of an empty object is named after the file, without its ending in any case.
      const blank = path.join(s.folders.root, "Vorlage.JSON");
      fs.writeFileSync(blank, "{}");
      await s.sendKeys(await s.find('input[type="file"]'), blank);
      await waitFor(async () => (await projectNames(s))[0] === "🤖 Vorlage", { what: "the blank import" });
      await waitFor(() => s.folders.projectFiles().length === 3, { what: "the blank import's file" });
    } finally {
      await s.close();
      s.folders.remove();
    }
  });
});
