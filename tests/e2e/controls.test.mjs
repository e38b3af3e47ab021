// Form controls in the real window: the drop-down menus look as the style sheet says, and the
// editing keys of a browser's text fields (undo, redo) work, through real key events.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { Session, sleep, waitFor, xWindow } from "./harness.mjs";
import { windowImage } from "./screenshot.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const PRESS_KEYS = path.resolve(here, "../../build/press_keys");

/**
 * Presses a chord such as "ctrl+shift+z" through the X server, as a keyboard does. WebDriver's
 * key actions would not do: WebKit hands them to the page itself, past the window's handlers.
 */
async function chord(keys) {
  execFileSync(PRESS_KEYS, [xWindow("Quillmere").id, keys]);
  // The web view handles key events one after another, and the page's answer comes later.
  await sleep(200);
}

const hex = (rgb) => "#" + rgb.map((c) => c.toString(16).padStart(2, "0")).join("");
const near = (a, b, tolerance = 3) => a.every((c, i) => Math.abs(c - b[i]) <= tolerance);
const rgb = (text) => [1, 3, 5].map((i) => parseInt(text.slice(i, i + 2), 16));

describe("drop-down menus", () => {
  let s;
  before(async () => {
    s = await Session.start();
    await s.clickByText("Neues Projekt", "button.new-project-btn");
    await waitFor(() => s.execute("return !!document.querySelector('section.prompt-card select');"), {
      what: "the prompt card",
    });
  });
  after(async () => {
    await s?.close();
    s?.folders.remove();
  });

  // The boxes of the menus, of the text inputs beside the prompt card's menu and of the top bar.
  const boxes = () =>
    s.execute(`const box = (el) => { const r = el.getBoundingClientRect();
        return { left: r.left, top: r.top, width: r.width, height: r.height }; };
      const topbar = document.querySelector(".topbar");
      // An input of the same rule, in the same place as the top bar's menu, for its height.
      const label = topbar.querySelector("label");
      const probe = document.createElement("input");
      probe.className = "input";
      probe.style.width = "110px";
      label.appendChild(probe);
      const probeHeight = probe.getBoundingClientRect().height;
      probe.remove();
      return {
        topbar: box(topbar),
        topbarPadding: parseFloat(getComputedStyle(topbar).paddingTop) + parseFloat(getComputedStyle(topbar).paddingBottom),
        topbarBorder: parseFloat(getComputedStyle(topbar).borderBottomWidth),
        topbarSelects: [...topbar.querySelectorAll("select")].map(box),
        topbarInputHeight: probeHeight,
        cardSelect: box(document.querySelector("section.prompt-card select")),
        cardInputs: [...document.querySelectorAll("section.prompt-card input.input")].map(box),
      };`);

  test("menus are as tall as the text inputs beside them, and the top bar fits them", async () => {
    const b = await boxes();
    assert.ok(b.cardInputs.length >= 3, JSON.stringify(b));
    for (const input of b.cardInputs) assert.equal(b.cardSelect.height, input.height, JSON.stringify(b));
    for (const select of b.topbarSelects) assert.equal(select.height, b.topbarInputHeight, JSON.stringify(b));
    // The menus are the tallest items of the top bar: it is their height plus its padding and line.
    assert.equal(b.topbar.height, b.topbarInputHeight + b.topbarPadding + b.topbarBorder, JSON.stringify(b));
  });

  // The palettes' --bg-elevated, which the input rule gives every select.
  for (const [theme, fill] of [["dark", "#17171a"], ["light", "#ffffff"]]) {
    test(`a closed menu shows the ${theme} palette's fill and an arrow of its own`, async () => {
      await s.selectValue(".topbar label:nth-of-type(2) select", theme);
      await waitFor(async () => (await s.execute("return document.documentElement.dataset.theme;")) === theme, {
        what: `the ${theme} theme`,
      });
      await sleep(300);
      const b = await boxes();
      const picture = windowImage();
      const menus = [...b.topbarSelects, b.cardSelect];
      for (const menu of menus) {
        const y = Math.round(menu.top + menu.height / 2);
        // Inside the border, left of the text; and near the top edge, in the middle.
        for (const [x, yy] of [[menu.left + 4, y], [menu.left + menu.width / 2, menu.top + 3]]) {
          const seen = picture.pixel(Math.round(x), Math.round(yy));
          assert.ok(near(seen, rgb(fill)), `${theme} menu at ${x},${yy}: ${hex(seen)} instead of ${fill}`);
        }
        // Something is drawn in the right padding, where the arrow stands.
        let drawn = 0;
        for (let x = Math.round(menu.left + menu.width - 28); x < menu.left + menu.width - 6; x++) {
          for (let yy = y - 4; yy <= y + 4; yy++) if (!near(picture.pixel(x, yy), rgb(fill), 40)) drawn++;
        }
        assert.ok(drawn >= 6, `${theme} menu: an arrow (${drawn} pixels apart from the fill)`);
      }
    });
  }
});

// A project whose only file is a script opens straight in the code editor.
const scriptProject = {
  id: "proj_keys",
  name: "Tasten",
  description: "",
  appName: "",
  version: "1.0.0",
  icon: "🤖",
  createdAt: 5000,
  updatedAt: 5000,
  history: [],
  currentGenerationId: "gen_keys",
  generations: [
    {
      id: "gen_keys",
      prompt: "p",
      promptType: "auto",
      params: { model: "openai-fast", temperature: 0.7, maxTokens: 1500, seed: 1 },
      files: [{ path: "app.js", content: "let a = 1;" }],
      createdAt: 5000,
      status: "success",
    },
  ],
};

describe("undo and redo keys", () => {
  let s;
  before(async () => {
    s = await Session.start();
    assert.equal((await s.invoke("save_project", { project: scriptProject })).ok, true);
    s = await s.restart();
  });
  after(async () => {
    await s?.close();
    s?.folders.remove();
  });

  const editor = "textarea.editor-area-input";

  // What the editor shows: its text area, and the highlighted copy its onChange keeps level.
  const editorState = () =>
    s.execute(`const ta = document.querySelector(arguments[0]);
      return [ta.value, ta.parentElement.querySelector("pre").textContent.replace(/\\n$/, "")];`, [editor]);

  test("Ctrl+Z undoes typing in the code editor; Ctrl+Shift+Z and Ctrl+Y redo it", async () => {
    const input = await waitFor(() => s.find(editor), { what: "the code editor" });
    await s.click(input);
    await s.execute("const ta = document.querySelector(arguments[0]); ta.setSelectionRange(ta.value.length, ta.value.length);", [editor]);
    await s.sendKeys(input, " let b = 2;");
    const typed = "let a = 1; let b = 2;";
    assert.deepEqual(await editorState(), [typed, typed]);

    const steps = [
      ["ctrl+z", "let a = 1;"],
      ["ctrl+shift+z", typed],
      ["ctrl+z", "let a = 1;"],
      ["ctrl+y", typed],
      ["ctrl+z", "let a = 1;"],
      ["ctrl+y", typed],
    ];
    for (const [keys, expected] of steps) {
      await chord(keys);
      assert.deepEqual(await editorState(), [expected, expected], keys);
    }
    // The redone text is the project's: it is stored as such.
    const file = path.join(s.folders.projectsDir, "proj_keys.json");
    await waitFor(() => JSON.parse(fs.readFileSync(file, "utf8")).generations[0].files[0].content === typed, {
      what: "the stored text",
    });
  });

  test("the prompt card's text field undoes and redoes too", async () => {
    await s.clickByText("Neues Projekt", "button.new-project-btn");
    const prompt = "section.prompt-card textarea";
    const field = await waitFor(() => s.find(prompt), { what: "the prompt card" });
    const state = () =>
      s.execute(`return [document.querySelector(arguments[0]).value,
        document.querySelector("button.send-btn").disabled];`, [prompt]);
    await s.click(field);
    await s.sendKeys(field, "Ein Rechner");
    assert.deepEqual(await state(), ["Ein Rechner", false]);
    await chord("ctrl+z");
    // The page saw the change: with the text gone, there is nothing to send.
    assert.deepEqual(await state(), ["", true]);
    await chord("ctrl+shift+z");
    assert.deepEqual(await state(), ["Ein Rechner", false]);
    // As in a browser, a page that takes the key itself keeps it.
    await s.execute(`window.__keep = (e) => { if (e.ctrlKey && e.key === "z") e.preventDefault(); };
      window.addEventListener("keydown", window.__keep);`);
    await chord("ctrl+z");
    assert.deepEqual(await state(), ["Ein Rechner", false]);
    await s.execute(`window.removeEventListener("keydown", window.__keep);`);
  });

  test("zoom keys stay off", async () => {
    const width = () => s.execute("return [window.innerWidth, window.devicePixelRatio];");
    const before = await width();
    for (const keys of ["ctrl+plus", "ctrl+equal", "ctrl+minus", "ctrl+0", "ctrl+shift+plus"]) await chord(keys);
    assert.deepEqual(await width(), before);
  });
});
