// The desktop shell in the real app: window, served page, command bridge and its limits.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

import { alive, Folders, Session, screenSize, sleep, waitFor, xWindow } from "./harness.mjs";
import { startFakeAi } from "./fake-ai.mjs";

const here = path.dirname(new URL(import.meta.url).pathname);

// A stored project as the page would make it.
function project(id, name = "Probe") {
  return {
    id,
    name,
    description: "",
    appName: "probe",
    version: "1.0.0",
    icon: "🤖",
    createdAt: 1700000000000,
    updatedAt: 1700000000000,
    history: [],
    currentGenerationId: null,
    generations: [],
  };
}

describe("shell", () => {
  let s;
  before(async () => {
    s = await Session.start();
  });
  after(async () => {
    await s?.close();
    s?.folders.remove();
  });

  test("the window is titled Quillmere, 1280 x 860, centred, at least 960 x 640, with the icon", async () => {
    const win = xWindow("Quillmere");
    assert.ok(win, "an X window named Quillmere");
    assert.equal(win.width, 1280);
    assert.equal(win.height, 860);
    const screen = screenSize();
    assert.equal(win.x, (screen.width - 1280) / 2);
    assert.equal(win.y, (screen.height - 860) / 2);
    const hints = execFileSync("xprop", ["-id", win.id, "WM_NORMAL_HINTS"], { encoding: "utf8" });
    assert.match(hints, /minimum size: 960 by 640/);
    // X carries the icon scaled to 256 pixels (the 512-pixel picture does not fit one request);
    // the property starts with width, height and the first pixel as ARGB, #18181E opaque
    const icon = execFileSync("xprop", ["-len", "1000000", "-id", win.id, "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"], {
      encoding: "utf8",
      maxBuffer: 1 << 26,
    });
    const [width, height, ...pixels] = icon.split("=")[1].split(",").map(Number);
    assert.deepEqual([width, height], [256, 256]);
    assert.equal(pixels.length, 256 * 256);
    assert.ok(pixels.every((p) => p === 0xff18181e), "every pixel #18181E, opaque");
    assert.deepEqual(await s.execute("return [window.innerWidth, window.innerHeight];"), [1280, 860]);
  });

  test("the start page comes from the app's own origin with its script and style sheet", async () => {
    assert.equal(await s.url(), "quillmere://localhost/index.html");
    const seen = await s.execute(`return {
      origin: location.origin,
      secure: isSecureContext,
      styled: getComputedStyle(document.querySelector(".topbar")).display !== "inline",
      scripts: Array.from(document.scripts, (x) => x.getAttribute("src")),
    };`);
    assert.equal(seen.origin, "quillmere://localhost");
    assert.equal(seen.secure, true);
    assert.equal(seen.styled, true);
    assert.deepEqual(seen.scripts, ["/assets/index-EVnEIxMa.js"]);
  });

  test("assets are answered with their content type as a header", async () => {
    const answers = await s.executeAsync(
      `const done = arguments[arguments.length - 1];
       const paths = ["/", "/icon.png", "/ic%6Fn.png", "/ICON.PNG", "/assets/index-1zka1OCL.css",
                      "/assets/index-EVnEIxMa.js", "/settings"];
       Promise.all(paths.map(async (p) => {
         const r = await fetch(p);
         const body = new Uint8Array(await r.arrayBuffer());
         return [p, r.status, r.headers.get("content-type"), body.length, body[1] === 0x50];
       })).then(done, (e) => done(String(e)));`,
    );
    const byPath = Object.fromEntries(answers.map(([p, ...rest]) => [p, rest]));
    const indexLength = byPath["/"][2];
    assert.deepEqual(byPath["/"].slice(0, 2), [200, "text/html"]);
    assert.deepEqual(byPath["/icon.png"].slice(0, 2), [200, "image/png"]);
    assert.equal(byPath["/icon.png"][3], true, "PNG signature");
    assert.deepEqual(byPath["/ic%6Fn.png"], byPath["/icon.png"]);
    assert.deepEqual(byPath["/ICON.PNG"].slice(0, 3), [200, "text/html", indexLength]);
    assert.deepEqual(byPath["/assets/index-1zka1OCL.css"].slice(0, 2), [200, "text/css"]);
    assert.deepEqual(byPath["/assets/index-EVnEIxMa.js"].slice(0, 2), [200, "text/javascript"]);
    assert.deepEqual(byPath["/settings"].slice(0, 3), [200, "text/html", indexLength]);
  });

  test("invoke answers with JSON, and rejects with the failure text as a plain string", async () => {
    assert.deepEqual(await s.invoke("list_projects", { state: "ignored" }), { ok: true, value: [] });
    assert.deepEqual(await s.invoke("Generate"), {
      ok: false,
      error: "Command Generate not found",
      type: "string",
    });
    assert.deepEqual(await s.invoke("save_project", {}), {
      ok: false,
      error:
        "invalid args `project` for command `save_project`: " +
        "command save_project missing required key project",
      type: "string",
    });
    const saved = await s.invoke("save_project", { project: project("proj_bridge") });
    assert.equal(saved.ok, true, saved.error);
    assert.deepEqual(saved.value, project("proj_bridge"));
    assert.deepEqual((await s.invoke("delete_project", { id: "proj_bridge" })).value, null);
  });

  test("arguments nested 300,000 deep are refused, and the app lives on", async () => {
    // Sent as the page's own bridge sends a call, but past JSON.stringify, which would give up.
    const send = (name, args) =>
      s.executeAsync(
        `const [name, args, done] = arguments;
         const id = 900000 + Math.floor(Math.random() * 1000);
         window.addEventListener("quillmere-bridge:reply", function seen(e) {
           const [got, ok, ...text] = e.detail.split("\\n");
           if (Number(got) !== id) return;
           window.removeEventListener("quillmere-bridge:reply", seen);
           done({ ok: ok === "1", text: text.join("\\n") });
         });
         window.dispatchEvent(new CustomEvent("quillmere-bridge:call",
           { detail: id + "\\n" + '{"name":' + JSON.stringify(name) + ',"args":' + args + "}" }));`,
        [name, args],
      );
    const deep = (n) => "[".repeat(n) + "]".repeat(n);
    const pid = s.folders.pid;
    assert.deepEqual(await send("start_build", `{"build":${deep(300000)}}`), {
      ok: false,
      text: "invalid args `build` for command `start_build`: recursion limit exceeded",
    });
    assert.deepEqual(await send("save_project", `{"project":{"id":"proj_deep","extra":${deep(300000)}}}`), {
      ok: false,
      text: "invalid args `project` for command `save_project`: recursion limit exceeded",
    });
    // A command without arguments does not read them.
    assert.deepEqual(await send("list_projects", deep(300000)), { ok: true, text: "[]" });
    assert.ok(alive(pid));
    assert.deepEqual(await s.invoke("list_projects"), { ok: true, value: [] });
  });

  test("listen hands events to handlers until they unlisten", async () => {
    const kinds = await s.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__QUILLMERE__.listen("build-log", () => {}).then(
         (unlisten) => { const r = [typeof unlisten, unlisten()]; done(r); },
         (e) => done(String(e)));`,
    );
    assert.deepEqual(kinds, ["function", null]);
  });

  test("the page cannot leave the app's origin or open windows", async () => {
    const before = await s.url();
    await s.execute(`
      window.__opened = window.open("https://example.com/", "_blank");
      location.href = "file:///etc/passwd";`);
    await sleep(500);
    assert.equal(await s.url(), before);
    assert.equal(await s.execute("return window.__opened === null;"), true);
    const file = await s.executeAsync(
      `const done = arguments[arguments.length - 1];
       fetch("file:///etc/hostname").then((r) => r.text()).then((t) => done("read: " + t), (e) => done("refused"));`,
    );
    assert.equal(file, "refused");
  });

  test("a sandboxed frame reaches no command by any route", async () => {
    const id = "proj_target";
    assert.equal((await s.invoke("save_project", { project: project(id, "Ziel") })).ok, true);
    const file = path.join(s.folders.projectsDir, `${id}.json`);
    const original = fs.readFileSync(file, "utf8");

    // The frame's script tries every way to the native side and reports what happened.
    const attack = `
      const id = ${JSON.stringify(id)};
      const body = JSON.stringify({ name: "delete_project", args: { id } });
      const report = {};
      const attempt = async (name, fn) => {
        try { report[name] = "ran: " + String(await fn()); } catch (e) { report[name] = "threw"; }
      };
      (async () => {
        await attempt("webkit", () => typeof window.webkit);
        for (const h of ["quillmere", "quillmere-piece", "quillmere-bridge", "bridge", "ipc", "external"]) {
          await attempt("handler " + h, () => window.webkit.messageHandlers[h].postMessage("x\\n" + body));
        }
        await attempt("own bridge", () => window.__QUILLMERE__.invoke("delete_project", { id }));
        await attempt("parent bridge", () => parent.__QUILLMERE__.invoke("delete_project", { id }));
        await attempt("top bridge", () => top.__QUILLMERE__.invoke("delete_project", { id }));
        await attempt("parent event", () => parent.dispatchEvent(
            new CustomEvent("quillmere-bridge:call", { detail: "1\\n" + body })));
        await attempt("own event", () => window.dispatchEvent(
            new CustomEvent("quillmere-bridge:call", { detail: "1\\n" + body })));
        await attempt("fetch", () => fetch("quillmere://localhost/delete_project",
            { method: "POST", body }).then((r) => r.status));
        await attempt("top navigation", () => { top.location.href = "quillmere://localhost/?x"; return 1; });
        await attempt("window", () => window.open("quillmere://localhost/"));
        parent.postMessage({ report }, "*");
      })();`;
    const report = await s.reportFromSandboxedFrame(attack);
    await sleep(500);
    assert.equal(report.webkit, "ran: undefined", JSON.stringify(report));
    for (const [route, outcome] of Object.entries(report)) {
      if (route === "webkit" || route === "own event" || route === "fetch" || route === "window") continue;
      assert.equal(outcome, "threw", `${route}: ${outcome}`);
    }
    assert.equal(fs.readFileSync(file, "utf8"), original);
    assert.equal(await s.url(), "quillmere://localhost/index.html");
    // the app's own page still has its bridge
    const listed = await s.invoke("list_projects");
    assert.deepEqual(listed.value.map((p) => p.id), [id]);
  });
});

describe("failure texts on their way to the page", () => {
  let s;
  let fake;
  before(async () => {
    fake = await startFakeAi();
    s = await Session.start({ env: { QUILLMERE_TEXT_URL: fake.url, QUILLMERE_IMAGE_URL: fake.url } });
  });
  after(async () => {
    await s?.close();
    s?.folders.remove();
    await fake?.close();
  });

  test("a NUL in a rejection text arrives with everything after it", async () => {
    const cases = [
      ["list\u0000", {}, "Command list\u0000 not found"],
      ["delete_project", { id: "a\u0000b" }, "Ungültige Projekt-ID: a\u0000b"],
      ["duplicate_project", { id: "\u0000" }, "Ungültige Projekt-ID: \u0000"],
    ];
    for (const [name, args, error] of cases) {
      assert.deepEqual(await s.invoke(name, args), { ok: false, error, type: "string" }, JSON.stringify(name));
    }
  });

  test("an answer body whose fault cuts a character in half is rejected with valid text", async () => {
    const request = { prompt: "Ein Zähler", promptType: "auto" };
    const rejection = async (letter) => {
      fake.queueText({ status: 200, text: `Hier ist die App: {"files": [${letter}]} Viel Spaß` });
      return s.invoke("generate", { request });
    };
    const plain = await rejection("x");
    assert.equal(plain.ok, false);
    assert.ok(plain.error.startsWith("Ungültige KI-Antwort: ") && plain.error.endsWith("[x'"), plain.error);
    // The JSON reader quotes the bytes it read last, of "ä" only the first; that one arrives as
    // U+FFFD and the text around it as it was.
    const cut = await rejection("ä");
    assert.deepEqual(cut, { ok: false, error: plain.error.replace(/\[x'$/, "[\uFFFD'"), type: "string" });
  });
});

describe("start-up", () => {
  test("starting creates no data folder, and a stored project is listed after a restart", async () => {
    let s = await Session.start();
    try {
      assert.equal(fs.existsSync(s.folders.dataDir), false);
      assert.equal((await s.invoke("save_project", { project: project("proj_kept", "Bleibt") })).ok, true);
      s = await s.restart();
      const listed = await s.invoke("list_projects");
      assert.deepEqual(listed.value.map((p) => p.name), ["Bleibt"]);
    } finally {
      await s.close();
      s.folders.remove();
    }
  });
});

describe("events and the end of the process", () => {
  let s;
  let folders;
  let modeFile;
  before(async () => {
    folders = new Folders();
    modeFile = path.join(folders.root, "cargo-mode");
    s = await Session.start({
      folders,
      env: {
        PATH: `${path.join(here, "fake-cargo")}:${process.env.PATH}`,
        FAKE_CARGO_MODE_FILE: modeFile,
      },
    });
  });
  after(async () => {
    await s?.close().catch(() => {});
    folders.remove();
  });

  const build = { appName: "Probe", version: "1.0.0", files: [{ path: "dist/index.html", content: "<p>x</p>" }] };

  test("events sent from a build's threads reach the listeners, each before the answer", async () => {
    const seen = await s.executeAsync(
      `const done = arguments[arguments.length - 1];
       const order = [];
       const q = window.__QUILLMERE__;
       Promise.all([
         q.listen("build-log", (e) => order.push(["log", e.event, typeof e.payload.line])),
         q.listen("build-done", (e) => order.push(["done", e.event, e.payload.status])),
       ]).then(() => q.invoke("start_build", { build: arguments[0] }))
         .then((info) => { order.push(["answer", info.status]); done(order); },
               (err) => done(["failed", String(err)]));`,
      [build],
    );
    const kinds = seen.map((x) => x[0]);
    assert.ok(kinds.filter((k) => k === "log").length >= 3, JSON.stringify(seen));
    assert.deepEqual(kinds.slice(-2), ["done", "answer"], JSON.stringify(seen));
    for (const x of seen.filter((x) => x[0] === "log")) assert.deepEqual(x, ["log", "build-log", "string"]);
    assert.deepEqual(seen.at(-2), ["done", "build-done", "success"]);
    assert.deepEqual(seen.at(-1), ["answer", "success"]);
  });

  test("closing the window ends the process at once, while a build still runs", async () => {
    fs.writeFileSync(modeFile, "slow");
    const pid = s.folders.pid;
    await s.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__QUILLMERE__.listen("build-log", () => done(true));
       window.__QUILLMERE__.invoke("start_build", { build: arguments[0] });`,
      [{ ...build, appName: "Slow" }],
    );
    assert.ok(alive(pid));
    const started = Date.now();
    await s.close();
    s = null;
    await waitFor(() => !alive(pid), { timeout: 5000, what: "the app's end" });
    assert.ok(Date.now() - started < 5000);
    await sleep(1000);
    const outputs = path.join(folders.dataDir, "builder-outputs");
    assert.equal(fs.existsSync(path.join(outputs, "slow", "slow")), false, "no program was copied");
  });
});

describe("the page in the window", () => {
  test("a new project is stored pretty-printed and listed again after a restart", async () => {
    let s = await Session.start();
    try {
      await s.clickByText("Neues Projekt");
      const [file] = await waitFor(() => {
        const files = s.folders.projectFiles();
        return files.length === 1 ? files : null;
      }, { what: "the new project's file" });
      const stored = JSON.parse(file.text);
      assert.equal(file.name, `${stored.id}.json`);
      assert.equal(file.text, JSON.stringify(stored, null, 2), "two-space indentation, no final newline");
      s = await s.restart();
      const names = await s.execute(
        "return [...document.querySelectorAll('.project-item .name')].map((e) => e.textContent);",
      );
      assert.deepEqual(names, ["🤖 Neues Projekt"]);
    } finally {
      await s.close();
      s.folders.remove();
    }
  });

  test("a second export of the same project does not overwrite the first", async () => {
    const s = await Session.start();
    try {
      await s.clickByText("Neues Projekt");
      await waitFor(() => s.folders.projectFiles().length === 1, { what: "the project's file" });
      const first = path.join(s.folders.downloadsDir, "Neues Projekt.json");
      const second = path.join(s.folders.downloadsDir, "Neues Projekt (1).json");
      fs.writeFileSync(first, "older file");
      await s.clickByText("Herunterladen");
      await waitFor(() => fs.existsSync(second) && fs.statSync(second).size > 0, { what: "the download" });
      await sleep(300);
      assert.equal(fs.readFileSync(first, "utf8"), "older file");
      assert.equal(JSON.parse(fs.readFileSync(second, "utf8")).name, "Neues Projekt");
    } finally {
      await s.close();
      s.folders.remove();
    }
  });

  test("the language and theme selects switch the texts and the palette", async () => {
    const s = await Session.start();
    try {
      const look = () =>
        s.execute(`return {
          button: document.querySelector(".new-project-btn").textContent,
          background: getComputedStyle(document.body).backgroundColor,
          text: getComputedStyle(document.body).color,
        };`);
      const dark = await look();
      assert.equal(dark.button, "+Neues Projekt");
      await s.selectValue(".topbar label:nth-of-type(1) select", "en");
      await waitFor(async () => (await look()).button === "+New Project", { what: "English texts" });
      await s.selectValue(".topbar label:nth-of-type(2) select", "light");
      const light = await waitFor(async () => {
        const l = await look();
        return l.background !== dark.background ? l : null;
      }, { what: "the light palette" });
      assert.notEqual(light.text, dark.text);
      await s.selectValue(".topbar label:nth-of-type(2) select", "dark");
      await waitFor(async () => (await look()).background === dark.background, { what: "the dark palette" });
    } finally {
      await s.close();
      s.folders.remove();
    }
  });
});
