// Launch to ready, timed from outside: each run starts a program and waits for it to end by
// itself. The app ends once the page has applied its start load to its document
// (QUILLMERE_EXIT_WHEN_READY=1), or, in a second series, once the next frame has been drawn
// after that ("frame"); the hello-world anchor ends once its page script has set its text.
// Runs alternate between the programs.
// A second pass samples the whole process tree (the app and its web processes) every 10 ms
// for its peak resident and proportional set sizes.
//
//   node launch.mjs APP HELLO [RUNS] [PROJECTS]
// bench/launch/run.sh provides the display and the environment.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const [app, hello, runsArg, projectsArg] = process.argv.slice(2);
const RUNS = Number(runsArg ?? 10);
const PROJECTS = Number(projectsArg ?? 100);

// --- PROJECTS stored projects of about 50 KiB each -------------------------------------------
const root = fs.mkdtempSync(path.join(os.tmpdir(), "qm-launch-"));
const env = {
  ...process.env,
  HOME: path.join(root, "home"),
  XDG_DATA_HOME: path.join(root, "data"),
  XDG_CONFIG_HOME: path.join(root, "config"),
  XDG_CACHE_HOME: path.join(root, "cache"),
  WEBKIT_DISABLE_COMPOSITING_MODE: "1",
  NO_AT_BRIDGE: "1",
};
const projects = path.join(env.XDG_DATA_HOME, "quillmere", "projects");
fs.mkdirSync(projects, { recursive: true });
fs.mkdirSync(env.HOME, { recursive: true });
const line = (i) => `  <div class="row" id="r${i}">Zeile ${i}: ${"lorem ipsum dolor sit amet ".repeat(2)}</div>\n`;
let page = "<!doctype html>\n<html><body>\n";
for (let i = 0; page.length < 48 * 1024; i++) page += line(i);
page += "</body></html>\n";
for (let n = 0; n < PROJECTS; n++) {
  const id = `proj_${1700000000000 + n}_${n.toString(36)}`;
  const gen = {
    id: `gen_${n}`,
    prompt: "Ein Rechner für Zinsen",
    promptType: "auto",
    params: { model: "openai-fast", temperature: 0.7, maxTokens: 1500, seed: n },
    files: [{ path: "dist/index.html", content: page }],
    createdAt: 1700000000000 + n,
    status: "success",
    error: null,
  };
  const project = {
    id,
    name: `Projekt ${n}`,
    description: "",
    appName: `tool${n}`,
    version: "1.0.0",
    icon: "🤖",
    createdAt: 1700000000000 + n,
    updatedAt: 1700000000000 + n,
    history: [],
    currentGenerationId: gen.id,
    generations: [gen],
  };
  fs.writeFileSync(path.join(projects, `${id}.json`), JSON.stringify(project, null, 2));
}
const sizes = fs.readdirSync(projects).map((f) => fs.statSync(path.join(projects, f)).size);
const avgKiB = sizes.length ? sizes.reduce((a, b) => a + b, 0) / sizes.length / 1024 : 0;

// --- one run ---------------------------------------------------------------------------------
function children() {
  const byParent = new Map();
  for (const d of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!byParent.has(ppid)) byParent.set(ppid, []);
      byParent.get(ppid).push(Number(d));
    } catch {}
  }
  return byParent;
}

function treeMemory(pid) {
  const byParent = children();
  const todo = [pid];
  let rss = 0;
  let pss = 0;
  let count = 0;
  const parts = [];
  while (todo.length) {
    const p = todo.pop();
    try {
      const rollup = fs.readFileSync(`/proc/${p}/smaps_rollup`, "utf8");
      const r = Number(/^Rss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      const q = Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      const name = fs.readFileSync(`/proc/${p}/comm`, "utf8").trim();
      rss += r;
      pss += q;
      count++;
      parts.push(`${name} ${(r / 1024).toFixed(0)}/${(q / 1024).toFixed(0)}`);
    } catch {}
    todo.push(...(byParent.get(p) ?? []));
  }
  return { rss, pss, count, parts };
}

function run(cmd, extraEnv, sample) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const child = spawn(cmd, [], { env: { ...env, ...extraEnv }, stdio: ["ignore", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (d) => (stderr += d));
    const peak = { rss: 0, pss: 0, count: 0, parts: [] };
    let timer;
    if (sample) {
      timer = setInterval(() => {
        const m = treeMemory(child.pid);
        if (m.pss > peak.pss) Object.assign(peak, m);
        if (m.rss > peak.rss) peak.rss = m.rss;
      }, 10);
    }
    const watchdog = setTimeout(() => child.kill("SIGKILL"), 30000);
    child.on("exit", (code, signal) => {
      const ms = Number(process.hrtime.bigint() - start) / 1e6;
      clearInterval(timer);
      clearTimeout(watchdog);
      if (code !== 0) reject(new Error(`${cmd} ended with ${code ?? signal}: ${stderr}`));
      // the web processes end after their parent; let them go before the next run starts
      else setTimeout(() => resolve({ ms, peak }), 700);
    });
  });
}

const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const mean = s.reduce((a, b) => a + b, 0) / s.length;
  return { median: s[Math.floor(s.length / 2)], mean, min: s[0], max: s.at(-1) };
};

const appEnv = { QUILLMERE_EXIT_WHEN_READY: "1" };
const frameEnv = { QUILLMERE_EXIT_WHEN_READY: "frame" };
// one warm-up each: the first start of a fresh data folder sets up WebKit's storage
await run(app, appEnv, false);
await run(hello, {}, false);

const times = { app: [], frame: [], hello: [] };
for (let i = 0; i < RUNS; i++) {
  times.app.push((await run(app, appEnv, false)).ms);
  times.hello.push((await run(hello, {}, false)).ms);
  times.frame.push((await run(app, frameEnv, false)).ms);
}
const memory = { app: [], hello: [] };
for (let i = 0; i < 3; i++) {
  memory.app.push((await run(app, appEnv, true)).peak);
  memory.hello.push((await run(hello, {}, true)).peak);
}

const a = stats(times.app);
const fr = stats(times.frame);
const h = stats(times.hello);
const f = (x) => x.toFixed(0).padStart(5);
console.log(`launch to ready, ${RUNS} runs each, ${PROJECTS} projects of ${avgKiB.toFixed(1)} KiB`);
console.log(`                 median   mean    min    max  (ms)`);
console.log(`quillmere        ${f(a.median)}  ${f(a.mean)}  ${f(a.min)}  ${f(a.max)}   applied to the page`);
console.log(`quillmere        ${f(fr.median)}  ${f(fr.mean)}  ${f(fr.min)}  ${f(fr.max)}   and drawn`);
console.log(`hello-webkit     ${f(h.median)}  ${f(h.mean)}  ${f(h.min)}  ${f(h.max)}`);
console.log(`ratio (median)   ${(a.median / h.median).toFixed(2)}x applied, ${(fr.median / h.median).toFixed(2)}x drawn   (goal: at most 1.30x)`);
const peakOf = (list, key) => Math.max(...list.map((m) => m[key])) / 1024;
console.log(
  `peak memory of the process tree at ready (MB): quillmere RSS ${peakOf(memory.app, "rss").toFixed(0)}, ` +
    `PSS ${peakOf(memory.app, "pss").toFixed(0)} (${Math.max(...memory.app.map((m) => m.count))} processes); ` +
    `hello-webkit RSS ${peakOf(memory.hello, "rss").toFixed(0)}, PSS ${peakOf(memory.hello, "pss").toFixed(0)}` +
    `   (goal: under 300 MB)`,
);
const worst = memory.app.reduce((a, b) => (b.pss > a.pss ? b : a));
console.log(`  quillmere at its PSS peak, per process (RSS/PSS MB): ${worst.parts.join(", ")}`);
fs.rmSync(root, { recursive: true, force: true });
