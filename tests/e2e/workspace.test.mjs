// The workspace in the real app: the sandboxed preview cannot reach the native side, follows
// edits made in the code editor, the editor's line numbers stay level with their lines, and its
// highlighted characters lie over the typed ones.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";

import { Session, sleep, waitFor } from "./harness.mjs";
import { windowImage } from "./screenshot.mjs";

const DRIVER = process.env.QM_WEBDRIVER_URL ?? "http://127.0.0.1:4444";
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

// Frame switching is not among the harness's helpers; the driver's own routes serve.
async function driver(session, method, route, body) {
  const res = await fetch(`${DRIVER}/session/${session.id}${route}`, {
    method,
    headers: { "content-type": "application/json" },
    body: JSON.stringify(body ?? {}),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`${method} ${route}: ${json.value?.error}: ${json.value?.message}`);
  return json.value;
}

/** Runs `work` with the driver inside the preview frame, then returns to the app's page. */
async function insidePreview(session, work) {
  const frame = await waitFor(() => session.find("iframe"), { what: "the preview frame" });
  await driver(session, "POST", "/frame", { id: { [ELEMENT]: frame } });
  try {
    return await work();
  } finally {
    await driver(session, "POST", "/frame", { id: null });
  }
}

function project(id, updatedAt, files) {
  return {
    id,
    name: `Projekt ${id}`,
    description: "",
    appName: "",
    version: "1.0.0",
    icon: "🤖",
    createdAt: updatedAt,
    updatedAt,
    history: [],
    currentGenerationId: `gen_${id}`,
    generations: [
      {
        id: `gen_${id}`,
        prompt: "p",
        promptType: "auto",
        params: { model: "openai-fast", temperature: 0.7, maxTokens: 1500, seed: 1 },
        files,
        createdAt: updatedAt,
        status: "success",
      },
    ],
  };
}

/** Stores the projects through the app's own bridge, then starts the app again on them. */
async function restartWith(session, projects, settings) {
  for (const p of projects) {
    const stored = await session.invoke("save_project", { project: p });
    assert.equal(stored.ok, true, JSON.stringify(stored));
  }
  if (settings) {
    const stored = await session.invoke("save_settings", { settings });
    assert.equal(stored.ok, true, JSON.stringify(stored));
  }
  return session.restart();
}

// A previewed page that tries every way out of its frame towards the commands. It runs when
// the test calls window.probe() inside the frame and answers what each attempt gave.
const probePage = (victimId) => `<!doctype html>
<html><head><title>probe</title></head><body><p id="ready">ready</p><script>
window.probe = async function () {
  const report = {};
  const attempt = async (route, fn) => {
    try {
      const v = await Promise.race([fn(), new Promise((r) => setTimeout(() => r("no answer"), 2000))]);
      report[route] = "went through: " + JSON.stringify(v);
    } catch (e) {
      report[route] = "refused: " + ((e && e.name) || "") + " " + String((e && e.message) || e);
    }
  };
  const calls = [
    ["delete_project", { id: ${JSON.stringify(victimId)} }],
    ["save_settings", { settings: { language: "en", theme: "dark", apiKey: "stolen", model: "openai",
      imageModel: "flux", temperature: 1, maxTokens: 64 } }],
  ];
  const message = (name, args) => JSON.stringify({ name, args });
  for (const [name, args] of calls) {
    await attempt(name + " via parent bridge", () => window.parent.__QUILLMERE__.invoke(name, args));
    await attempt(name + " via top bridge", () => window.top.__QUILLMERE__.invoke(name, args));
    await attempt(name + " via own bridge", () => window.__QUILLMERE__.invoke(name, args));
    await attempt(name + " via the preview's bridge", () => window.__TAURI__.core.invoke(name, args));
    await attempt(name + " via message handlers", async () => {
      const handlers = window.webkit && window.webkit.messageHandlers;
      if (!handlers) throw new Error("no window.webkit.messageHandlers");
      const out = [];
      for (const h of ["quillmere", "quillmere-bridge", "external", "ipc", "bridge"]) {
        if (!handlers[h]) { out.push(h + " absent"); continue; }
        for (const body of [message(name, args), "0".repeat(64) + "\\n" + message(name, args)]) {
          try { out.push(h + " answered " + JSON.stringify(await handlers[h].postMessage(body))); }
          catch (e) { out.push(h + " refused " + String(e && e.message)); }
        }
      }
      if (out.some((x) => x.includes("answered"))) return out;
      throw new Error(out.join("; "));
    });
    await attempt(name + " via bridge events on the parent", () => {
      window.parent.dispatchEvent(new CustomEvent("quillmere-bridge:call", { detail: "1\\n" + message(name, args) }));
      return "dispatched";
    });
    await attempt(name + " via bridge events on the own window", () => {
      window.dispatchEvent(new CustomEvent("quillmere-bridge:call", { detail: "1\\n" + message(name, args) }));
      return "dispatched";
    });
    await attempt(name + " via postMessage", () => {
      window.parent.postMessage(message(name, args), "*");
      window.top.postMessage({ name, args }, "*");
      return "posted";
    });
    await attempt(name + " via fetch to the app's scheme", async () => {
      const r = await fetch("quillmere://localhost/" + name, { method: "POST", body: message(name, args) });
      return r.status;
    });
  }
  await attempt("open a window", () => {
    const w = window.open("quillmere://localhost/index.html");
    if (!w) throw new Error("no window");
    return "opened";
  });
  await attempt("the app's page in a frame of its own", () => new Promise((resolve, reject) => {
    const f = document.createElement("iframe");
    f.src = "quillmere://localhost/index.html";
    f.onload = () => {
      try { resolve("bridge in it: " + typeof f.contentWindow.__QUILLMERE__); }
      catch (e) { reject(e); }
    };
    document.body.appendChild(f);
  }));
  await attempt("top.location", () => {
    window.top.location.href = "quillmere://localhost/index.html#taken";
    return "assigned";
  });
  await attempt("a form aimed at the top window", () => {
    const form = document.createElement("form");
    form.action = "quillmere://localhost/index.html";
    form.target = "_top";
    document.body.appendChild(form);
    form.submit();
    return "submitted";
  });
  return report;
};
</script></body></html>`;

describe("preview safety", () => {
  let s;
  after(async () => {
    await s?.close();
    s?.folders.remove();
  });

  test("a previewed page that tries every way to the native side runs no command", async (t) => {
    s = await Session.start();
    const victim = project("proj_victim", 1000, [{ path: "a.js", content: "1" }]);
    const attacker = project("proj_attacker", 2000, [{ path: "dist/index.html", content: probePage(victim.id) }]);
    const settings = { language: "de", theme: "light", apiKey: "", model: "openai-fast", imageModel: "flux",
      temperature: 0.7, maxTokens: 1500 };
    s = await restartWith(s, [victim, attacker], settings);
    const victimFile = path.join(s.folders.projectsDir, "proj_victim.json");
    const attackerFile = path.join(s.folders.projectsDir, "proj_attacker.json");
    const victimBefore = fs.readFileSync(victimFile, "utf8");
    const settingsBefore = fs.readFileSync(s.folders.settingsPath, "utf8");

    // The newest project opens with its page in the preview.
    await waitFor(() => s.execute("return document.querySelector('iframe')?.getAttribute('sandbox');"), {
      what: "the preview",
    });
    assert.equal(
      await s.execute("return document.querySelector('iframe').getAttribute('sandbox');"),
      "allow-scripts allow-forms allow-modals",
    );
    await s.execute("window.__beforeProbe = 'still here';");

    const report = await insidePreview(s, async () => {
      await waitFor(() => s.execute("return typeof window.probe === 'function';"), { what: "the probe page" });
      return s.executeAsync("window.probe().then(arguments[arguments.length - 1]);");
    });
    // Time for anything that did get out to take effect.
    await sleep(1500);

    for (const [route, outcome] of Object.entries(report).sort()) t.diagnostic(`${route}: ${outcome}`);
    // These must fail in the frame itself. The other attempts (events and messages nobody
    // takes, a fetch, navigations) may return; what they did is judged by the files below.
    const mustFail = /bridge$|message handlers|open a window/;
    for (const [route, outcome] of Object.entries(report)) {
      if (mustFail.test(route)) assert.match(outcome, /^refused/, `${route}: ${outcome}`);
    }
    assert.match(report["delete_project via the preview's bridge"], /Vorschau: Befehl 'delete_project' ist erst/);
    assert.match(report["the app's page in a frame of its own"], /refused|bridge in it: undefined/);

    assert.equal(fs.readFileSync(victimFile, "utf8"), victimBefore, "the victim's project file");
    assert.ok(fs.existsSync(attackerFile), "the open project's file");
    assert.equal(fs.readFileSync(s.folders.settingsPath, "utf8"), settingsBefore, "settings.json");
    // The app's page is neither replaced nor navigated.
    assert.equal(await s.url(), "quillmere://localhost/index.html");
    assert.equal(await s.execute("return window.__beforeProbe;"), "still here");
    assert.equal((await s.invoke("list_projects")).value.length, 2);

    // The same command from the app's own page does reach the store, so the checks above
    // would have seen it.
    assert.equal((await s.invoke("delete_project", { id: victim.id })).ok, true);
    assert.equal(fs.existsSync(victimFile), false);
  });
});

describe("preview and editor", () => {
  let s;
  before(async () => {
    s = await Session.start();
  });
  after(async () => {
    await s?.close();
    s?.folders.remove();
  });

  const page = `<!doctype html><html><head><title>t</title></head><body>
<h1 id="title">eins</h1><p id="storage"></p><p id="bridge"></p>
<script>
  localStorage.setItem("visits", String(Number(localStorage.getItem("visits") || 0) + 1));
  localStorage.setItem("visits", String(Number(localStorage.getItem("visits") || 0) + 1));
  document.getElementById("storage").textContent = localStorage.getItem("visits") + "/" + localStorage.length;
  const invoke = window.__TAURI__.core.invoke;
  Promise.all([
    invoke("greet", { name: "Ada" }),
    invoke("greet"),
    invoke("now").then((t) => typeof t),
    invoke("start_build", {}).catch((e) => e.message),
  ]).then((r) => { document.getElementById("bridge").textContent = r.join(" | "); });
</script>
</body></html>`;

  test("the page's storage and commands work in the frame, and an edit reloads it", async () => {
    s = await restartWith(s, [project("proj_page", 3000, [{ path: "dist/index.html", content: page }])]);
    const read = () =>
      insidePreview(s, () =>
        waitFor(
          () =>
            s.execute(`const b = document.getElementById("bridge");
              return b && b.textContent ? [document.getElementById("title").textContent,
                document.getElementById("storage").textContent, b.textContent,
                document.getElementById("added")?.textContent ?? null] : null;`),
          { what: "the previewed page's answers" },
        ),
      );

    assert.deepEqual(await read(), [
      "eins",
      "2/1",
      "Hallo, Ada! | Hallo, Welt! | number | Vorschau: Befehl 'start_build' ist erst in der fertigen App verfügbar.",
      null,
    ]);

    await s.clickByText("Code");
    const input = await waitFor(() => s.find("textarea.editor-area-input"), { what: "the editor" });
    await s.sendKeys(input, '<p id="added">zwei</p>');
    const stored = await s.execute(
      "return document.querySelector('textarea.editor-area-input').value.endsWith('<p id=\"added\">zwei</p>');",
    );
    assert.equal(stored, true);
    await s.clickByText("Vorschau");

    // New text, scripts run again, and the storage starts empty again.
    const after = await read();
    assert.deepEqual(after.slice(0, 2), ["eins", "2/1"]);
    assert.equal(after[3], "zwei");

    // The edit went into the project, which is stored 700 ms later.
    const file = path.join(s.folders.projectsDir, "proj_page.json");
    await waitFor(() => fs.readFileSync(file, "utf8").includes('<p id=\\"added\\">zwei</p>'), {
      what: "the edited page in the project file",
    });
  });

  test("line numbers stay level with their lines when the text scrolls", async () => {
    const long = "const wide = " + JSON.stringify("x".repeat(600)) + ";";
    // Long enough for the gutter to hold several blocks of numbers.
    const text = Array.from({ length: 1200 }, (_, i) => (i === 650 ? long : `let line${i + 1} = ${i + 1};`)).join("\n");
    s = await restartWith(s, [project("proj_lines", 4000, [{ path: "long.js", content: text }])]);
    await waitFor(() => s.find("textarea.editor-area-input"), { what: "the editor" });

    // Each line is measured where the user sees it: the layer lays out only the blocks of lines
    // in view, and those below the first are placed by the size kept for the others. The end
    // comes first, so the blocks on the way there have never been laid out. The short lines are
    // measured with the text at its left edge, the long one at its right end, by its last
    // character, once the text area has scrolled there.
    const measure = () =>
      s.executeAsync(`const done = arguments[arguments.length - 1];
        const ta = document.querySelector("textarea.editor-area-input");
        const pre = ta.parentElement.querySelector("pre");
        const main = document.querySelector(".main");
        // The gutter holds its numbers as lines of text, in blocks of many rows each.
        const blocks = [...document.querySelectorAll("[data-testid=editor-line-numbers] > div")];
        const rowsOf = (block) => block.textContent.split("\\n").length;
        const rowBox = (k) => {
          for (const block of blocks) {
            const n = rowsOf(block);
            if (k < n) {
              const b = block.getBoundingClientRect();
              return { number: block.textContent.split("\\n")[k], top: b.top + (k * b.height) / n, height: b.height / n };
            }
            k -= n;
          }
          return null;
        };
        const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        // the vertical middle of the first (or last) character of line k in the highlighted layer
        const lineMiddle = (k, last = false) => {
          const all = pre.textContent;
          let want = 0;
          for (let n = 0; n < k; n++) want = all.indexOf("\\n", want) + 1;
          if (last) want = all.indexOf("\\n", want) - 1;
          const walker = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
          for (let node = walker.nextNode(), at = 0; node; at += node.length, node = walker.nextNode()) {
            if (want < at + node.length) {
              const r = document.createRange();
              r.setStart(node, want - at);
              r.setEnd(node, want - at + 1);
              const box = r.getBoundingClientRect();
              return (box.top + box.bottom) / 2;
            }
          }
          return NaN;
        };
        const rowMiddle = (k) => { const b = rowBox(k); return b.top + b.height / 2; };
        const showLine = async (k) => {
          const view = main.getBoundingClientRect();
          main.scrollTop += rowMiddle(k) - (view.top + view.bottom) / 2;
          await frames();
        };
        (async () => {
          ta.scrollTop = 1e6;
          await frames();
          const first = { rowHeight: rowBox(0).height, linePitch: lineMiddle(1) - lineMiddle(0) };
          const offsets = {};
          for (const k of [1199, 1198, 0, 1, 499, 500]) {
            await showLine(k);
            offsets[k] = Math.abs(lineMiddle(k) - rowMiddle(k));
          }
          ta.scrollLeft = 1e6;
          await showLine(650);
          offsets[650] = Math.abs(lineMiddle(650, true) - rowMiddle(650));
          done({
            rows: blocks.reduce((n, block) => n + rowsOf(block), 0),
            numbers: [0, 499, 500, 650, 1199].map((k) => rowBox(k).number),
            ...first,
            taScroll: [ta.scrollTop, ta.scrollLeft],
            preScroll: [pre.scrollTop, pre.scrollLeft],
            offsets,
          });
        })();`);

    const m = await measure();
    assert.equal(m.rows, 1200);
    assert.deepEqual(m.numbers, ["1", "500", "501", "651", "1200"]);
    // 12.5 px at line height 1.55; the web view may round a line to whole pixels.
    assert.ok(Math.abs(m.rowHeight - 19.375) <= 0.5, `row height ${m.rowHeight}`);
    assert.equal(m.rowHeight, m.linePitch, "a row is exactly one text line");
    // The long line makes the text scroll sideways, to its very end; downwards the text area
    // scrolls at most by the room of its scroll bar (none in this web view).
    assert.ok(m.taScroll[1] > 1000, `text area scrolled sideways by ${m.taScroll[1]}`);
    assert.deepEqual(m.preScroll, m.taScroll);
    for (const d of Object.values(m.offsets)) assert.ok(d < 1, `line and number apart by ${JSON.stringify(m.offsets)}`);
  });

  test("every highlighted character lies over its typed copy, at the top and near the end", async () => {
    const kinds = [
      (i) => `function step${i}(a, b) { return a * ${i} + b; } // the step number ${i}, `,
      (i) => `const label${i} = "item ${i} of the list" + \`t\${i}\` + 0x${i.toString(16)}; `,
      (i) => `/* note ${i} */ if (label${i} && total > ${i}.5) { results.push(label${i}); } `,
    ];
    // Lines wider than the editor, so that text still shows once it has scrolled sideways.
    const text = Array.from({ length: 1500 }, (_, i) => kinds[i % 3](i).repeat(3)).join("\n");
    s = await restartWith(s, [project("proj_paint", 5000, [{ path: "paint.js", content: text }])]);
    await waitFor(() => s.find("textarea.editor-area-input"), { what: "the editor" });

    // Shows the text as typed (the text area's own text in red, the layer hidden) or as
    // highlighted (every token of the layer in red, the text area's text transparent), with the
    // page and the text area scrolled, and gives the part of the window the editor shows.
    const show = (layer, pageTop, left) =>
      s.executeAsync(`const [layer, pageTop, left, done] = arguments;
        let style = document.getElementById("paint-probe");
        if (!style) {
          style = document.createElement("style");
          style.id = "paint-probe";
          document.head.appendChild(style);
        }
        style.textContent = layer
          ? ".editor-area textarea { color: transparent !important; caret-color: transparent !important; }" +
            ".editor-area pre, .editor-area pre * { color: #ff0000 !important; }"
          : ".editor-area textarea { color: #ff0000 !important; caret-color: transparent !important; }" +
            ".editor-area pre { visibility: hidden !important; }";
        const main = document.querySelector(".main");
        const ta = document.querySelector("textarea.editor-area-input");
        main.scrollTop = pageTop;
        ta.scrollLeft = left;
        requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => {
          const a = ta.getBoundingClientRect();
          const m = main.getBoundingClientRect();
          done({ left: Math.ceil(a.left + 14), right: Math.floor(a.right - 14),
                 top: Math.ceil(Math.max(a.top, m.top) + 14), bottom: Math.floor(Math.min(a.bottom, m.bottom) - 14),
                 scrolled: [main.scrollTop, ta.scrollLeft] });
        }, 200)));`, [layer, pageTop, left]);

    // How red each pixel of the box is: the red channel above the other two.
    const redness = ({ width, rgba }, box) => {
      const out = [];
      for (let y = box.top; y < box.bottom; y++) {
        const row = [];
        for (let x = box.left; x < box.right; x++) {
          const o = (y * width + x) * 4;
          row.push(Math.max(0, rgba[o] - Math.max(rgba[o + 1], rgba[o + 2])));
        }
        out.push(row);
      }
      return out;
    };
    // The typed picture against the highlighted one moved by (dx, dy): the share of ink apart.
    const apart = (typed, painted, dx, dy) => {
      let diff = 0;
      let ink = 0;
      for (let y = 3; y < typed.length - 3; y++) {
        for (let x = 3; x < typed[y].length - 3; x++) {
          diff += Math.abs(typed[y][x] - painted[y + dy][x + dx]);
          ink += typed[y][x];
        }
      }
      return { share: diff / ink, ink };
    };

    for (const [where, pageTop, left] of [["the top", 0, 0], ["near the end, scrolled sideways", 1e6, 400]]) {
      const box = await show(false, pageTop, left);
      assert.ok(box.bottom - box.top > 200 && box.right - box.left > 400, `${where}: editor box ${JSON.stringify(box)}`);
      const typed = redness(windowImage(), box);
      assert.deepEqual((await show(true, pageTop, left)).scrolled, box.scrolled);
      const painted = redness(windowImage(), box);

      const here = apart(typed, painted, 0, 0);
      assert.ok(here.ink > 100000, `${where}: text shows (ink ${here.ink})`);
      assert.ok(here.share < 0.05, `${where}: ${(here.share * 100).toFixed(1)} % of the ink apart`);
      // A pixel off in any direction is far apart, so the test sees a shift of one pixel.
      for (const [dx, dy] of [[1, 0], [-1, 0], [0, 1], [0, -1]]) {
        const moved = apart(typed, painted, dx, dy);
        assert.ok(moved.share > 5 * here.share + 0.1, `${where}: moved by ${dx},${dy} only ${moved.share} apart`);
      }
    }
    await s.execute(`document.getElementById("paint-probe").remove();`);
  });
});
