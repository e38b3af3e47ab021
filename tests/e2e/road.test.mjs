// The whole road through the real app: describe a tool, generate it, edit and preview it,
// keep and restore a snapshot, ask for a picture, build and cancel builds, store an API key,
// switch language and theme, and find everything again after a restart. The AI services are
// a local fake on 127.0.0.1 and cargo is a stand-in script first on PATH.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { Folders, Session, waitFor } from "./harness.mjs";
import { DEFAULT_PICTURE, noFilesAnswer, startFakeAi } from "./fake-ai.mjs";
import { windowPng } from "./screenshot.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const outDir = path.join(here, "out");
const DRIVER = process.env.QM_WEBDRIVER_URL ?? "http://127.0.0.1:4444";
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

const DESCRIPTION = "Ein Zähler für Tassen Kaffee";
const EDITED_TITLE = "Kaffeezähler für das Büro";
const KEYED_DESCRIPTION = "Ein Zähler für Tassen Tee";
const API_KEY = "sk-road-0123456789abcdef";
const APP_NAME = "Kaffee Zaehler";
const PACKAGE = "kaffee_zaehler";

async function driver(method, route, body) {
  const res = await fetch(DRIVER + route, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`${method} ${route}: ${json.value?.error}: ${json.value?.message}`);
  return json.value;
}

describe("the whole road", () => {
  let fake;
  let folders;
  let s;
  let env;
  let modeFile;
  let cargoLog;

  const pageText = () => s.execute("return document.body.innerText;");
  const shows = (text, timeout = 15000) =>
    waitFor(async () => (await pageText()).includes(text), { timeout, what: `the text "${text}"` });
  const count = (selector) => s.execute("return document.querySelectorAll(arguments[0]).length;", [selector]);

  /** Sets a React-controlled field as typing would, in one step. */
  const fill = (selector, value) =>
    s.execute(
      `const el = document.querySelector(arguments[0]);
       const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
       Object.getOwnPropertyDescriptor(proto, "value").set.call(el, arguments[1]);
       el.dispatchEvent(new Event("input", { bubbles: true }));`,
      [selector, value],
    );

  /** Types into a field through real key events, after emptying it. */
  async function type(selector, text) {
    await fill(selector, "");
    await s.sendKeys(await s.find(selector), text);
  }

  /** Runs `probe` inside the preview's sandboxed frame. */
  async function inPreview(probe) {
    const frame = await waitFor(() => s.find("iframe[sandbox]"), { what: "the preview frame" });
    await driver("POST", s.route("/frame"), { id: { [ELEMENT]: frame } });
    try {
      return await probe();
    } finally {
      await driver("POST", s.route("/frame/parent"), {});
    }
  }

  const previewTitle = () =>
    inPreview(() => s.execute("return document.getElementById('title')?.textContent ?? null;"));

  const theProject = () => {
    const files = folders.projectFiles();
    assert.equal(files.length, 1, "one project file");
    return JSON.parse(files[0].text);
  };

  function saveScreenshot(name) {
    fs.mkdirSync(outDir, { recursive: true });
    const file = path.join(outDir, name);
    fs.writeFileSync(file, windowPng("Quillmere"));
    return file;
  }

  before(async () => {
    fake = await startFakeAi();
    folders = new Folders();
    modeFile = path.join(folders.root, "cargo-mode");
    cargoLog = path.join(folders.root, "cargo.log");
    env = {
      QUILLMERE_TEXT_URL: fake.url,
      QUILLMERE_IMAGE_URL: fake.url,
      PATH: `${path.join(here, "fake-cargo")}:${process.env.PATH}`,
      FAKE_CARGO_MODE_FILE: modeFile,
      FAKE_CARGO_LOG: cargoLog,
    };
    s = await Session.start({ folders, env });
  });

  after(async () => {
    await s?.close().catch(() => {});
    await fake?.close();
    folders?.remove();
  });

  test("a new project opens with an empty prompt card", async () => {
    await s.clickByText("Neues Projekt", "button.new-project-btn");
    await waitFor(() => count("section.prompt-card textarea"), { what: "the prompt card" });
    assert.equal(await count(".file-item"), 0);
  });

  test("a described tool is generated, shown in the tree and previewed", async () => {
    await type("section.prompt-card textarea", `  ${DESCRIPTION}  `);
    await s.clickByText("Web-App", "button.pill");
    await s.click(await s.find("button.send-btn"));
    await waitFor(() => count(".file-item"), { timeout: 20000, what: "the file tree" });
    assert.match(await pageText(), /1 Datei/);
    assert.match(await pageText(), /dist\/index\.html/);

    const sent = fake.textRequests();
    assert.equal(sent.length, 1);
    const body = sent[0].json;
    assert.equal(body.model, "openai-fast");
    assert.equal(body.temperature, 0.7);
    assert.equal(body.max_tokens, 1500);
    assert.ok(Number.isInteger(body.seed) && body.seed >= 0 && body.seed <= 9999, `seed ${body.seed}`);
    const user = body.messages[1].content;
    assert.match(user, /\nTool type: web_app\nUser request: Ein Zähler für Tassen Kaffee\nGeneration parameters: /);
    assert.equal(sent[0].headers.authorization, undefined, "no key is stored yet");

    assert.equal(await waitFor(previewTitle, { what: "the previewed page" }), DESCRIPTION);
    // The preview answers the tool's call of "greet" as the built program would.
    assert.equal(
      await waitFor(() => inPreview(() => s.execute("return document.getElementById('greeting').textContent;")), {
        what: "the greeting",
      }),
      "Hallo, Welt!",
    );
  });

  test("an edit of the page reaches the preview", async () => {
    await s.clickByText("Code", "button.pill");
    const editor = "textarea.editor-area-input";
    await waitFor(() => count(editor), { what: "the code editor" });
    const page = await s.execute("return document.querySelector(arguments[0]).value;", [editor]);
    assert.match(page, /<h1 id="title">/);
    await fill(editor, page.replace(/<h1 id="title">[^<]*<\/h1>/, `<h1 id="title">${EDITED_TITLE}</h1>`));
    await s.clickByText("Vorschau", "button.pill");
    assert.equal(
      await waitFor(async () => ((await previewTitle()) === EDITED_TITLE ? EDITED_TITLE : null), {
        what: "the edited preview",
      }),
      EDITED_TITLE,
    );
  });

  test("a snapshot keeps the edited files", async () => {
    await s.click(await s.find('.main button[title="Snapshot gespeichert"]'));
    const stored = await waitFor(
      () => {
        const p = theProject();
        return p.history.length === 1 && p.history[0].files[0].content.includes(EDITED_TITLE) ? p : null;
      },
      { what: "the snapshot in the project file" },
    );
    assert.equal(stored.history[0].prompt, DESCRIPTION);
  });

  test("a failed answer shows its German error line and is still added", async () => {
    fake.queueText(noFilesAnswer());
    await type("section.prompt-card textarea", "Ein Werkzeug ohne Dateien");
    await s.click(await s.find("button.send-btn"));
    await shows("Die KI hat keine nutzbaren Dateien zurückgegeben.");
    assert.equal(await count(".file-item"), 0, "a failed generation shows no file area");
    const stored = await waitFor(
      () => {
        const p = theProject();
        return p.generations.length === 2 ? p : null;
      },
      { what: "the failed generation in the project file" },
    );
    assert.equal(stored.generations[0].status, "failed");
    assert.equal(stored.generations[0].error, "Die KI hat keine nutzbaren Dateien zurückgegeben.");
    assert.equal(stored.currentGenerationId, stored.generations[0].id);
    assert.equal(stored.generations[1].status, "success");
  });

  test("the snapshot comes back from the history dialog", async () => {
    await s.clickByText("🕘");
    await waitFor(() => count(".modal"), { what: "the history dialog" });
    assert.equal(await count(".modal select option"), 1);
    assert.match(await pageText(), new RegExp(`Prompt\\s+${DESCRIPTION}`));
    await s.clickByText("Wiederherstellen", ".modal button");
    await waitFor(async () => !(await count(".modal")), { what: "the dialog to close" });
    await waitFor(() => count(".file-item"), { what: "the restored files" });
    assert.equal(await waitFor(previewTitle, { what: "the restored preview" }), EDITED_TITLE);
    const stored = await waitFor(
      () => {
        const p = theProject();
        return p.generations.length === 3 ? p : null;
      },
      { what: "the restored generation in the project file" },
    );
    assert.equal(stored.currentGenerationId, stored.generations[0].id);
    assert.equal(stored.generations[0].promptType, "auto");
    assert.equal(stored.history.length, 1);
  });

  test("a picture is asked for and shown, and not kept", async () => {
    await type("section.prompt-card textarea", DESCRIPTION);
    await s.clickByText("Bild generieren");
    const src = await waitFor(
      () => s.execute("return document.querySelector('img[alt=\"Bildvorschau\"]')?.getAttribute('src') ?? null;"),
      { what: "the picture" },
    );
    assert.equal(src, `data:image/png;base64,${DEFAULT_PICTURE.toString("base64")}`);
    const asked = fake.imageRequests();
    assert.equal(asked.length, 1);
    assert.equal(asked[0].rawPath, `/prompt/${encodeURIComponent(DESCRIPTION)}`);
    assert.deepEqual(asked[0].query, { width: "1024", height: "1024", model: "openai-fast" });
    await new Promise((r) => setTimeout(r, 900));
    assert.ok(!folders.projectFiles()[0].text.includes("data:image"), "the picture is not stored");
  });

  test("a build streams its lines, succeeds and leaves the program in the outputs folder", async () => {
    await fill('.main input[placeholder="Neues Projekt"]', APP_NAME);
    await s.clickByText("Build & Export");
    await waitFor(() => count("section.build-panel"), { what: "the build panel" });
    assert.match(await pageText(), /Wird geladen\.\.\./);
    fs.writeFileSync(modeFile, "ok");
    await s.clickByText("EXE-Build starten");
    await shows("Build erfolgreich", 30000);
    const log = await s.execute("return document.querySelector('.build-log').textContent;");
    assert.match(log, new RegExp(`Compiling ${PACKAGE} v1\\.0\\.0`));
    assert.match(log, /Finished `release` profile/);
    assert.match(await pageText(), /Build erfolgreich! Die EXE liegt im Build-Ordner\./);

    const program = path.join(folders.dataDir, "builder-outputs", PACKAGE, PACKAGE);
    assert.match(await pageText(), new RegExp(`EXE-Pfad: ${program.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}`));
    assert.ok(fs.statSync(program).mode & 0o100, "the copied program is executable");

    // The stand-in ran as "cargo build --release" in the written project, which holds the
    // edited page.
    const [mode, args, cwd] = fs.readFileSync(cargoLog, "utf8").trim().split("\n").at(-1).split("\t");
    assert.equal(mode, "ok");
    assert.equal(args, "build --release");
    assert.equal(cwd, path.join(folders.data, "com.tamberlin.quillmere", "builder", PACKAGE));
    assert.ok(fs.readFileSync(path.join(cwd, "dist", "index.html"), "utf8").includes(EDITED_TITLE));
  });

  test("a slow build is canceled", async () => {
    fs.writeFileSync(modeFile, "slow");
    await s.clickByText("EXE-Build starten");
    await shows("Building [", 15000);
    assert.match(await pageText(), /Build läuft\.\.\./);
    await s.clickByText("Stopp", "section.build-panel button");
    await shows("Build abgebrochen", 10000);
    const text = await pageText();
    assert.doesNotMatch(text, /Build fehlgeschlagen\./);
    assert.doesNotMatch(text, /EXE-Pfad/);
    assert.ok(await count("section.build-panel button.btn-primary"), "the start button is back");
    fs.writeFileSync(modeFile, "ok");
    await s.clickByText("✕", "section.build-panel button");
  });

  test("an API key saved in the settings is stored protected and sent with the next generation", async () => {
    await s.clickByText("⚙");
    await waitFor(() => count(".modal input[type=password]"), { what: "the settings dialog" });
    await type(".modal input[type=password]", API_KEY);
    await s.clickByText("Speichern", ".modal button");
    await shows("Einstellungen gespeichert.");
    const raw = fs.readFileSync(folders.settingsPath, "utf8");
    assert.ok(!raw.includes(API_KEY), "the key is not in the file");
    const stored = JSON.parse(raw);
    assert.match(stored.apiKey, /^[A-Za-z0-9+/]+={0,2}$/);
    assert.ok(stored.apiKey.length > API_KEY.length);
    await s.clickByText("Schließen", ".modal button");

    await type("section.prompt-card textarea", KEYED_DESCRIPTION);
    const before = fake.textRequests().length;
    await s.click(await s.find("button.send-btn"));
    await waitFor(() => fake.textRequests().length > before, { timeout: 20000, what: "the next generation" });
    assert.equal(fake.textRequests().at(-1).headers.authorization, `Bearer ${API_KEY}`);
    await waitFor(() => count(".file-item"), { timeout: 20000, what: "the new files" });
  });

  test("English and the light theme, and back", async () => {
    await s.selectValue(".topbar label:nth-of-type(1) select", "en");
    await shows("New Project");
    assert.match(await pageText(), /Generate Image/);
    await s.selectValue(".topbar label:nth-of-type(2) select", "light");
    const look = await s.execute(
      "return [document.documentElement.lang, document.documentElement.dataset.theme, getComputedStyle(document.body).backgroundColor];",
    );
    assert.deepEqual(look, ["en", "light", "rgb(247, 247, 248)"]);
    await waitFor(
      () => {
        const st = JSON.parse(fs.readFileSync(folders.settingsPath, "utf8"));
        return st.language === "en" && st.theme === "light";
      },
      { what: "the settings store of English and light" },
    );
    await s.selectValue(".topbar label:nth-of-type(1) select", "de");
    await s.selectValue(".topbar label:nth-of-type(2) select", "dark");
    await shows("Neues Projekt");
    assert.equal(
      await s.execute("return getComputedStyle(document.body).backgroundColor;"),
      "rgb(15, 15, 16)",
    );
    await waitFor(
      () => {
        const st = JSON.parse(fs.readFileSync(folders.settingsPath, "utf8"));
        return st.language === "de" && st.theme === "dark";
      },
      { what: "the settings store of German and dark" },
    );
  });

  test("after a restart everything is found again", async () => {
    // The project is stored 700 ms after its last change; wait for the last generation.
    await waitFor(() => theProject().generations.length === 4, { what: "the last generation stored" });
    const before = theProject();
    s = await s.restart({ env });
    await waitFor(() => count(".file-item"), { what: "the reopened project's files" });
    const text = await pageText();
    assert.match(text, /Neues Projekt/);
    assert.match(text, /1 Datei/);
    assert.equal(
      await s.execute("return document.querySelector('.main input[placeholder=\"Neues Projekt\"]').value;"),
      APP_NAME,
    );
    assert.equal(await waitFor(previewTitle, { what: "the preview after the restart" }), KEYED_DESCRIPTION);
    assert.deepEqual(theProject(), before, "opening the project changes nothing in its file");

    await s.clickByText("⚙");
    await waitFor(() => count(".modal input[type=password]"), { what: "the settings dialog" });
    assert.equal(await s.execute("return document.querySelector('.modal input[type=password]').value;"), API_KEY);
    await s.clickByText("Schließen", ".modal button");

    await s.clickByText("🕘");
    await waitFor(() => count(".modal select option"), { what: "the history entry" });
    assert.equal(await count(".modal select option"), 1);
    await s.clickByText("Schließen", ".modal button");
  });

  test("the workspace with the tool in its preview, in both themes", async () => {
    await type("section.prompt-card textarea", KEYED_DESCRIPTION);
    await s.clickByText("Web-App", "button.pill");
    await waitFor(previewTitle, { what: "the preview" });
    await s.execute("document.querySelector('.main').scrollTo(0, 0);");
    // Let the frame's page settle before the pictures.
    await new Promise((r) => setTimeout(r, 500));
    saveScreenshot("workspace-dark.png");
    await s.selectValue(".topbar label:nth-of-type(2) select", "light");
    await waitFor(() => s.execute("return document.documentElement.dataset.theme === 'light';"), {
      what: "the light theme",
    });
    await new Promise((r) => setTimeout(r, 300));
    saveScreenshot("workspace-light.png");
    await s.selectValue(".topbar label:nth-of-type(2) select", "dark");
  });
});
