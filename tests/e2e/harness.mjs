// Drives the real app through WebKitWebDriver's HTTP API (plain fetch, no client library).
// tests/e2e/run.sh provides the display and the driver and sets:
//   QM_WEBDRIVER_URL  the driver, e.g. http://127.0.0.1:4444
//   QM_APP_BINARY     the executable under test
// Every session gets its own HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME under a
// fresh temporary folder unless it is handed the folders of an earlier session (a restart).
import { execFileSync } from "node:child_process";
import { after, before } from "node:test";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const DRIVER = process.env.QM_WEBDRIVER_URL ?? "http://127.0.0.1:4444";
const BINARY = process.env.QM_APP_BINARY ?? path.resolve("build/quillmere");
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Whether a process with `pid` exists (and is no zombie). */
export function alive(pid) {
  try {
    process.kill(pid, 0);
  } catch {
    return false;
  }
  try {
    return !/^\S+ \(.*\) Z/.test(fs.readFileSync(`/proc/${pid}/stat`, "utf8"));
  } catch {
    return false;
  }
}

async function call(method, route, body) {
  const res = await fetch(DRIVER + route, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    throw new Error(`${method} ${route}: ${res.status} ${text}`);
  }
  const value = json.value;
  if (!res.ok) {
    const err = new Error(`${method} ${route}: ${value?.error}: ${value?.message}`);
    err.webdriver = value;
    throw err;
  }
  return value;
}

/** Polls `probe` until it returns a truthy value, which is returned; throws after `timeout` ms. */
export async function waitFor(probe, { timeout = 10000, interval = 100, what = "condition" } = {}) {
  const end = Date.now() + timeout;
  let last;
  for (;;) {
    try {
      const v = await probe();
      if (v) return v;
      last = v;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}; last: ${last}`);
    await sleep(interval);
  }
}

/** The folders one app run lives in. Pass the same Folders to a later session for a restart. */
export class Folders {
  constructor(root = fs.mkdtempSync(path.join(os.tmpdir(), "qm-e2e-"))) {
    this.root = root;
    this.home = path.join(root, "home");
    this.data = path.join(root, "data");
    this.config = path.join(root, "config");
    this.cache = path.join(root, "cache");
    for (const d of [this.home, this.data, this.config, this.cache]) fs.mkdirSync(d, { recursive: true });
  }
  /** The app's data folder and its parts. */
  get dataDir() { return path.join(this.data, "quillmere"); }
  get projectsDir() { return path.join(this.dataDir, "projects"); }
  get settingsPath() { return path.join(this.dataDir, "settings.json"); }
  /** The file in which the launcher notes the app's process id. */
  get pidFile() { return path.join(this.root, "app.pid"); }
  /** The process id of the last app started on these folders. */
  get pid() { return Number(fs.readFileSync(this.pidFile, "utf8")); }
  /** Where downloads go: no XDG download folder is configured, so the home folder. */
  get downloadsDir() { return this.home; }

  /** The project files as { name, text } in name order; [] when the folder does not exist. */
  projectFiles() {
    if (!fs.existsSync(this.projectsDir)) return [];
    // Dot files are the app's save temporaries, which come and go while it writes.
    return fs.readdirSync(this.projectsDir).filter((name) => !name.startsWith(".")).sort().map((name) => ({
      name,
      text: fs.readFileSync(path.join(this.projectsDir, name), "utf8"),
    }));
  }
  remove() { fs.rmSync(this.root, { recursive: true, force: true }); }
}

export class Session {
  /**
   * Starts the app with a fresh (or the given) set of folders and waits until the page has
   * answered its start load. `env` adds variables for the app (e.g. QUILLMERE_TEXT_URL).
   */
  static async start({ folders = new Folders(), env = {}, waitForPage = true } = {}) {
    const launcher = path.join(folders.root, "launch.sh");
    const vars = {
      HOME: folders.home,
      XDG_DATA_HOME: folders.data,
      XDG_CONFIG_HOME: folders.config,
      XDG_CACHE_HOME: folders.cache,
      WEBKIT_DISABLE_COMPOSITING_MODE: "1",
      NO_AT_BRIDGE: "1",
      ...env,
    };
    const quote = (s) => `'${String(s).replaceAll("'", `'\\''`)}'`;
    const lines = Object.entries(vars).map(([k, v]) => `export ${k}=${quote(v)}`);
    fs.writeFileSync(
      launcher,
      `#!/bin/sh\n${lines.join("\n")}\necho $$ > ${quote(folders.pidFile)}\nexec ${quote(BINARY)} "$@"\n`,
      { mode: 0o755 },
    );
    const value = await call("POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary: launcher, args: ["--automation"] },
        },
      },
    });
    const s = new Session(value.sessionId, folders);
    if (waitForPage) await s.waitForPage();
    return s;
  }

  constructor(id, folders) {
    this.id = id;
    this.folders = folders;
  }

  route(p) { return `/session/${this.id}${p}`; }

  /** Ends the session; the driver closes the window, which ends the app. */
  async close() {
    await call("DELETE", this.route(""));
  }

  /** Closes this session and starts the app again on the same folders. */
  async restart(options = {}) {
    await this.close();
    return Session.start({ ...options, folders: this.folders });
  }

  /** Runs `script` (a function body) in the page's main world with `args`; returns its value. */
  execute(script, args = []) {
    return call("POST", this.route("/execute/sync"), { script, args });
  }

  /** Runs `script` with a callback as its last argument (arguments[arguments.length - 1]). */
  executeAsync(script, args = []) {
    return call("POST", this.route("/execute/async"), { script, args });
  }

  /** Calls a command through the page's bridge: { ok: true, value } or { ok: false, error }. */
  invoke(name, args = {}) {
    return this.executeAsync(
      `const done = arguments[arguments.length - 1];
       window.__QUILLMERE__.invoke(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error, type: typeof error }));`,
      [name, args],
    );
  }

  /** Waits until the page has drawn its shell (the start load answered). */
  waitForPage() {
    return waitFor(() => this.execute("return !!document.querySelector('.topbar');"), {
      timeout: 20000,
      what: "the page's first view",
    });
  }

  title() { return call("GET", this.route("/title")); }
  url() { return call("GET", this.route("/url")); }

  /** The ids of the elements that match the CSS `selector`. */
  async findAll(selector, root) {
    const route = root ? this.route(`/element/${root}/elements`) : this.route("/elements");
    const found = await call("POST", route, { using: "css selector", value: selector });
    return found.map((e) => e[ELEMENT]);
  }

  async find(selector) {
    const found = await call("POST", this.route("/element"), { using: "css selector", value: selector });
    return found[ELEMENT];
  }

  click(elementId) { return call("POST", this.route(`/element/${elementId}/click`), {}); }
  text(elementId) { return call("GET", this.route(`/element/${elementId}/text`)); }
  sendKeys(elementId, text) {
    return call("POST", this.route(`/element/${elementId}/value`), { text });
  }

  /** Clicks the first element matching `selector` whose visible text includes `text`. */
  async clickByText(text, selector = "button") {
    const id = await waitFor(async () => {
      for (const el of await this.findAll(selector)) {
        if ((await this.text(el)).includes(text)) return el;
      }
      return null;
    }, { what: `a ${selector} with the text "${text}"` });
    await this.click(id);
  }

  /** Sets a <select>'s value as a user would and lets the page see the change. */
  selectValue(selector, value) {
    return this.execute(
      `const el = document.querySelector(arguments[0]);
       const setter = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set;
       setter.call(el, arguments[1]);
       el.dispatchEvent(new Event("change", { bubbles: true }));`,
      [selector, value],
    );
  }

  /**
   * Runs `script` in a sandboxed frame of the page, as the preview holds AI-written code, and
   * waits for the report it sends with parent.postMessage({ report }, "*"). `alongside` runs in
   * the page's main world right after the frame is added.
   */
  async reportFromSandboxedFrame(script, { alongside = "", timeout = 10000 } = {}) {
    await this.execute(
      `window.__report = null;
       window.addEventListener("message", (e) => { if (e.data && e.data.report) window.__report = e.data.report; });
       const f = document.createElement("iframe");
       f.setAttribute("sandbox", "allow-scripts allow-forms allow-modals");
       f.srcdoc = "<!doctype html><script>" + arguments[0] + "</" + "script>";
       document.body.appendChild(f);
       ${alongside}`,
      [script],
    );
    return waitFor(() => this.execute("return window.__report;"), { timeout, what: "the frame's report" });
  }

  /** Base64 PNG of the page. */
  screenshot() { return call("GET", this.route("/screenshot")); }
}

/**
 * One app for the tests of the enclosing suite: started before them, closed after them, its
 * folders removed. Returns a function that gives the running Session.
 */
export function sessionForSuite(options) {
  let s;
  before(async () => {
    s = await Session.start(options);
  });
  after(async () => {
    await s?.close();
    s?.folders.remove();
  });
  return () => s;
}

/** The X window of the app by its title, through xwininfo: { id, width, height, x, y }. */
export function xWindow(title = "Quillmere") {
  const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
  const line = tree.split("\n").find((l) => l.includes(`"${title}"`));
  if (!line) return null;
  const id = line.trim().split(/\s+/)[0];
  const info = execFileSync("xwininfo", ["-id", id], { encoding: "utf8" });
  const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  return {
    id,
    width: num("Width"),
    height: num("Height"),
    x: num("Absolute upper-left X"),
    y: num("Absolute upper-left Y"),
  };
}

/** The size of the X screen. */
export function screenSize() {
  const info = execFileSync("xwininfo", ["-root"], { encoding: "utf8" });
  return {
    width: Number(/Width:\s+(\d+)/.exec(info)[1]),
    height: Number(/Height:\s+(\d+)/.exec(info)[1]),
  };
}
