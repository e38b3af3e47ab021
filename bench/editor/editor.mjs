// Per-key time of the code editor against a plain <textarea> added to the same page, in the
// real app. A generated JavaScript file (about 60 characters a line) is opened in the code
// view; single keys are typed at its start, each timed from the driver's key action to its
// return, first in the editor, then in the plain text area holding the same text.
// Cases: 1,000 and 10,000 lines, one letter per key; 10,000 lines whose first line begins with
// "*", typed "/" and Backspace in turn, so that every key opens or closes a block comment that
// runs to the last line and every line changes colour.
//
//   node editor.mjs [KEYS]    bench/editor/run.sh provides the display and the driver.
import { Session, waitFor } from "../../tests/e2e/harness.mjs";

const KEYS = Number(process.argv[2] ?? 10);
const DRIVER = process.env.QM_WEBDRIVER_URL ?? "http://127.0.0.1:4444";
const BACKSPACE = "\uE003";

const statements = [
  (i) => `function step${i}(a, b) { return a * ${i} + b - offset; }`,
  (i) => `const label${i} = "item number ${i} of the list"; // text`,
  (i) => `let total${i} = compute(values[${i}], 0x${(i % 4096).toString(16)}) * 2.5;`,
  (i) => `if (total${i} > limit) { results.push(label${i}); }`,
  (i) => `  export class Thing${i} extends Base { size = ${i}; }`,
];

/** `lines` lines of JavaScript; with `opening`, the first begins with "*" and the last ends a
 * block comment, so a "/" typed at the start comments out everything. */
function sourceText(lines, opening) {
  const out = [];
  for (let i = 0; i < lines; i++) out.push(statements[i % statements.length](i));
  if (opening) {
    out[0] = "* " + out[0];
    out[lines - 1] = "// end of the generated file */";
  }
  return out.join("\n");
}

function project(content) {
  const now = Date.now();
  return {
    id: "proj_bench",
    name: "Bench",
    description: "",
    appName: "",
    version: "1.0.0",
    icon: "🤖",
    createdAt: now,
    updatedAt: now,
    history: [],
    currentGenerationId: "gen_bench",
    generations: [
      {
        id: "gen_bench",
        prompt: "p",
        promptType: "auto",
        params: { model: "openai-fast", temperature: 0.7, maxTokens: 1500, seed: 1 },
        files: [{ path: "src/generated.js", content }],
        createdAt: now,
        status: "success",
      },
    ],
  };
}

async function keyAction(session, key) {
  const res = await fetch(`${DRIVER}/session/${session.id}/actions`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({
      actions: [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: key }, { type: "keyUp", value: key }] }],
    }),
  });
  if (!res.ok) throw new Error(`key action: ${res.status} ${await res.text()}`);
}

/** Focuses the text area, puts the caret at its start, types `keys`; the time of each key. */
async function typeAtStart(session, selector, keys) {
  await session.execute(
    `const ta = document.querySelector(arguments[0]);
     document.querySelector(".main").scrollTop = 0;
     ta.focus();
     ta.setSelectionRange(0, 0);
     ta.scrollTop = 0;
     ta.scrollLeft = 0;`,
    [selector],
  );
  const times = [];
  for (const key of keys) {
    const start = process.hrtime.bigint();
    await keyAction(session, key);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return times;
}

const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

async function runCase({ name, lines, opening }) {
  const text = sourceText(lines, opening);
  let s = await Session.start();
  try {
    const stored = await s.invoke("save_project", { project: project(text) });
    if (!stored.ok) throw new Error(JSON.stringify(stored));
    s = await s.restart();
    await waitFor(() => s.find("textarea.editor-area-input"), { timeout: 30000, what: "the editor" });
    // The plain text area, in view beside the editor's top, holding the same text.
    await s.execute(
      `const ta = document.createElement("textarea");
       ta.id = "bench-plain";
       ta.spellcheck = false;
       ta.wrap = "off";
       ta.value = arguments[0];
       Object.assign(ta.style, { position: "fixed", right: "16px", bottom: "16px", width: "520px",
         height: "320px", zIndex: "10" });
       document.body.appendChild(ta);`,
      [text],
    );
    const keys = opening
      ? Array.from({ length: KEYS }, (_, i) => (i % 2 === 0 ? "/" : BACKSPACE))
      : Array.from({ length: KEYS }, () => "x");
    const typed = opening ? (KEYS % 2 ? "/" : "") : "x".repeat(KEYS);

    const editor = await typeAtStart(s, "textarea.editor-area-input", keys);
    const check = await s.execute(
      `const ta = document.querySelector("textarea.editor-area-input");
       const pre = ta.parentElement.querySelector("pre");
       return { value: ta.value.slice(0, 40), layer: pre.textContent.slice(0, 40),
                comments: pre.querySelectorAll(".tok-comment").length };`,
    );
    if (check.value !== (typed + text).slice(0, 40) || check.layer !== check.value) {
      throw new Error(`the editor did not take the keys: ${JSON.stringify(check)}`);
    }
    // Lets the delayed store of the project pass before the plain text area is timed.
    await new Promise((r) => setTimeout(r, 1500));
    const plain = await typeAtStart(s, "#bench-plain", keys);
    const plainValue = await s.execute(`return document.getElementById("bench-plain").value.slice(0, 40);`);
    if (plainValue !== (typed + text).slice(0, 40)) throw new Error(`the plain text area: ${plainValue}`);

    return { name, lines, editor, plain };
  } finally {
    await s.close();
    s.folders.remove();
  }
}

const cases = [
  { name: "1,000 lines", lines: 1000, opening: false },
  { name: "10,000 lines", lines: 10000, opening: false },
  { name: "10,000 lines, block comment opened and closed", lines: 10000, opening: true },
];

const rows = [];
for (const c of cases) {
  const r = await runCase(c);
  rows.push(r);
  const fmt = (xs) => xs.map((x) => x.toFixed(0)).join(" ");
  console.log(`${r.name}: editor [${fmt(r.editor)}] ms, plain [${fmt(r.plain)}] ms`);
}
console.log("");
console.log("case | editor ms/key (mean, median) | plain ms/key (mean, median) | ratio of means");
for (const r of rows) {
  const e = mean(r.editor);
  const p = mean(r.plain);
  console.log(
    `${r.name} | ${e.toFixed(1)}, ${median(r.editor).toFixed(1)} | ${p.toFixed(1)}, ${median(r.plain).toFixed(1)} | ${(e / p).toFixed(2)}x`,
  );
}
