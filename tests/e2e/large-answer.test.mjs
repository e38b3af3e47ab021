// Large answers in the real app: a list of megabytes reaches the page's JSON.parse as exactly
// the text a one-message answer is, and nothing of the way it comes is in reach of the page's
// main world or of a frame.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";

import { Folders, Session, sessionForSuite, sleep, waitFor } from "./harness.mjs";

// Only in the stored projects: whoever reads it has read the answer.
const SECRET = `Geheimnis-${crypto.randomBytes(8).toString("hex")}`;

// A stored project of about `kib` KiB whose texts hold quotes, backslashes, controls and
// characters beyond ASCII throughout, among them some beyond U+FFFF and U+2028.
function project(n, kib = 52) {
  const odd = ["ü", "–", "🤖", "\u2028", '"', "\\", "\n", "\t", "\u0001", "ß", "</script>", SECRET];
  let content = "";
  for (let i = 0; content.length < kib * 1024; i++) {
    content += `<div id="r${i}">Zeile ${i} ${odd[(i * 7 + n) % odd.length]} lorem ipsum dolor</div>\n`;
  }
  return {
    id: `proj_${1700000000000 + n}_${n.toString(36)}`,
    name: `Projekt ${n} – Zähler`,
    description: "",
    appName: `tool${n}`,
    version: "1.0.0",
    icon: "🤖",
    createdAt: 1700000000000 + n,
    updatedAt: 1700000000000 + ((n * 37) % 101),
    history: [],
    currentGenerationId: `gen_${n}`,
    generations: [
      {
        id: `gen_${n}`,
        prompt: "Ein Rechner für Zinsen",
        promptType: "auto",
        params: { model: "openai-fast", temperature: 0.7, maxTokens: 1500, seed: n },
        files: [{ path: "dist/index.html", content }],
        createdAt: 1700000000000 + n,
        status: "success",
        error: null,
      },
    ],
  };
}

// The text the native side answers for `projects`: the compact records, newest `updatedAt`
// first, with every character beyond ASCII written as a \u escape.
function answerText(projects) {
  const sorted = [...projects].sort((a, b) => b.updatedAt - a.updatedAt);
  return JSON.stringify(sorted).replace(
    /[\u0080-\uffff]/g,
    (c) => "\\u" + c.charCodeAt(0).toString(16).padStart(4, "0"),
  );
}

function store(folders, projects) {
  fs.mkdirSync(folders.projectsDir, { recursive: true });
  for (const p of projects) {
    fs.writeFileSync(path.join(folders.projectsDir, `${p.id}.json`), JSON.stringify(p, null, 2));
  }
}

// Every text the page's bridge hands to JSON.parse from now on, in window.__parsed.
const RECORD_PARSES = `
  window.__parsed = [];
  if (!window.__parseRecorded) {
    window.__parseRecorded = true;
    const parse = JSON.parse;
    JSON.parse = function (text, reviver) {
      window.__parsed.push(String(text));
      return parse.call(this, text, reviver);
    };
  }`;

describe("large answers", () => {
  const session = sessionForSuite();

  test("a list of megabytes reaches JSON.parse as the same text as a one-message answer", async () => {
    const s = session();
    const stages = [
      { add: [project(0, 2), project(1, 2)], pieces: false },  // well below one piece
      { add: Array.from({ length: 80 }, (_, i) => project(i + 2)), pieces: true },  // about 4 MB
    ];
    const stored = [];
    for (const { add, pieces } of stages) {
      store(s.folders, add);
      stored.push(...add);
      const expected = answerText(stored);
      assert.equal(expected.length > 1024 * 1024, pieces);
      // twice: an answer's pieces are its own, the next listing gets new ones
      for (let round = 0; round < 2; round++) {
        await s.execute(RECORD_PARSES);
        const listed = await s.invoke("list_projects");
        assert.equal(listed.ok, true, listed.error);
        assert.equal(listed.value.length, stored.length);
        const parsed = await s.execute("return window.__parsed;");
        const text = parsed.find((t) => t.startsWith("[{"));
        assert.ok(text !== undefined, "the list went through JSON.parse");
        assert.equal(text.length, expected.length);
        if (text !== expected) {
          let at = 0;
          while (text[at] === expected[at]) at++;
          assert.fail(`the text differs from character ${at} on: ${text.slice(at, at + 80)}`);
        }
      }
    }
  });

  test("a large list with a file that cannot be read fails as a small one does, and the next one is whole", async () => {
    const s = session();
    const dir = s.folders.projectsDir;
    const broken = path.join(dir, "proj_broken.json");
    const text = JSON.stringify(project(300, 2), null, 2);
    // the broken file alone first: a small answer, refused as one message
    const aside = `${dir}.aside`;
    if (fs.existsSync(dir)) fs.renameSync(dir, aside);
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(broken, text.slice(0, text.length / 2));
    try {
      const small = await s.invoke("list_projects");
      assert.equal(small.ok, false);
      for (const f of fs.existsSync(aside) ? fs.readdirSync(aside) : []) {
        fs.renameSync(path.join(aside, f), path.join(dir, f));
      }
      store(s.folders, Array.from({ length: 40 }, (_, i) => project(200 + i)));
      const large = await s.invoke("list_projects");
      assert.equal(large.type, "string");
      assert.match(large.error, /line \d+ column \d+/);
      assert.deepEqual(large, small);
      // the failure left nothing behind that the next listing would trip over
      fs.rmSync(broken);
      await s.execute(RECORD_PARSES);
      const listed = await s.invoke("list_projects");
      assert.equal(listed.ok, true, listed.error);
      const all = fs.readdirSync(s.folders.projectsDir).map((f) => JSON.parse(fs.readFileSync(path.join(s.folders.projectsDir, f), "utf8")));
      assert.equal(listed.value.length, all.length);
      assert.deepEqual(listed.value.map((p) => p.id).sort(), all.map((p) => p.id).sort());
      const parsed = await s.execute("return window.__parsed;");
      const listText = parsed.find((t) => t.startsWith("[{"));
      assert.equal(listText?.length, answerText(all).length, "the whole list went through JSON.parse");
    } finally {
      fs.rmSync(broken, { force: true });
      fs.rmSync(aside, { recursive: true, force: true });
    }
  });

  test("nothing of a large answer's way is in reach of the page's main world or of a frame", async () => {
    const s = session();
    store(s.folders, Array.from({ length: 60 }, (_, i) => project(100 + i)));
    const total = fs.readdirSync(s.folders.projectsDir).length;
    const names = ["quillmere", "quillmere-piece", "quillmere-bridge", "piece", "pieces"];

    // The main world: no handler, no load, and the only reply it sees is the whole text.
    const main = await s.executeAsync(
      `const [names, done] = [arguments[0], arguments[arguments.length - 1]];
       const replies = [];
       const onReply = (e) => replies.push(String(e.detail).length);
       window.addEventListener("quillmere-bridge:reply", onReply);
       const loads = performance.getEntriesByType("resource").length;
       window.__QUILLMERE__.invoke("list_projects").then((list) => {
         window.removeEventListener("quillmere-bridge:reply", onReply);
         done({
           webkit: typeof window.webkit,
           handlers: names.filter((n) => window.webkit?.messageHandlers?.[n] !== undefined),
           loads: performance.getEntriesByType("resource").length - loads,
           replies,
           listed: list.length,
         });
       }, (e) => done({ error: String(e) }));`,
      [names],
    );
    assert.equal(main.webkit, "undefined", JSON.stringify(main));
    assert.deepEqual(main.handlers, []);
    assert.equal(main.loads, 0, "no resource was loaded for the answer");
    assert.equal(main.replies.length, 1);
    assert.ok(main.replies[0] > 3 * 1024 * 1024, "the one reply holds the whole list");

    // A sandboxed frame, like the preview, tries every way while large answers are under way.
    const attack = `
      const names = ${JSON.stringify(names)};
      const secret = ${JSON.stringify(SECRET)};
      const report = {};
      const attempt = async (name, fn) => {
        try {
          const v = String(await fn());
          report[name] = v.includes(secret) ? "READ THE ANSWER" : "ran";
        } catch (e) { report[name] = "threw"; }
      };
      const guess = () => Array.from(crypto.getRandomValues(new Uint8Array(32)),
          (b) => b.toString(16).padStart(2, "0")).join("");
      (async () => {
        for (let round = 0; round < 20; round++) {
          for (const h of names) {
            await attempt("handler " + h, () => window.webkit.messageHandlers[h].postMessage(guess() + "\\n" + guess() + "\\n0"));
            await attempt("parent handler " + h, () => parent.webkit.messageHandlers[h].postMessage("x"));
          }
          await attempt("parent relay", () => parent.eval("1"));
          await attempt("guessed address", () => fetch("quillmere://localhost/" + guess()).then((r) => r.text()));
          await attempt("guessed piece", () => fetch("quillmere://localhost/quillmere-piece/" + guess() + "/0").then((r) => r.text()));
          await attempt("guessed blob", () => fetch("blob:quillmere://localhost/" + crypto.randomUUID()).then((r) => r.text()));
          await new Promise((r) => setTimeout(r, 10));
        }
        parent.postMessage({ report }, "*");
      })();`;
    const report = await s.reportFromSandboxedFrame(attack, {
      alongside: `window.__listed = [];
        for (let i = 0; i < 4; i++) window.__QUILLMERE__.invoke("list_projects").then((l) => window.__listed.push(l.length));`,
      timeout: 30000,
    });
    for (const [route, outcome] of Object.entries(report)) {
      assert.notEqual(outcome, "READ THE ANSWER", route);
      if (route.includes("handler") || route === "parent relay") assert.equal(outcome, "threw", route);
    }
    // the page's own large answers all came
    await waitFor(async () => (await s.execute("return window.__listed.length;")) === 4, {
      what: "the page's four lists",
    });
    await sleep(100);
    assert.deepEqual(await s.execute("return window.__listed;"), [total, total, total, total]);
  });
});

describe("a start with many stored projects", () => {
  test("the page's own start load lists them all, newest first", async () => {
    const folders = new Folders();
    const projects = Array.from({ length: 80 }, (_, i) => project(i));
    store(folders, projects);
    const s = await Session.start({ folders });
    try {
      const newest = [...projects].sort((a, b) => b.updatedAt - a.updatedAt);
      const names = await waitFor(async () => {
        const found = await s.execute(
          "return Array.from(document.querySelectorAll('.project-item .name'), (e) => e.textContent);",
        );
        return found.length === projects.length ? found : null;
      }, { what: "every stored project in the sidebar" });
      assert.deepEqual(names.map((n) => n.trim()), newest.map((p) => `${p.icon} ${p.name}`));
      assert.match(await s.text(await s.find(".project-item.active .name")), new RegExp(newest[0].name));
    } finally {
      await s.close();
      folders.remove();
    }
  });
});
