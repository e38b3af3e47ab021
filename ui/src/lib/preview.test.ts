import { JSDOM } from "jsdom";
import { describe, expect, test } from "vitest";
import { choosePreviewPage, injectPreviewShim, isHtmlPath, previewShimScript } from "./preview";

const file = (path: string, content = path) => ({ path, content });

describe("isHtmlPath", () => {
  test.each([
    ["index.html", true],
    ["a/b.HTM", true],
    ["x.HtMl", true],
    ["index.html.bak", false],
    ["index.xhtml", false],
    ["style.css", false],
    ["html", false],
  ])("%j is %s", (path, html) => {
    expect(isHtmlPath(path)).toBe(html);
  });
});

describe("choosePreviewPage", () => {
  test.each([
    [["index.html", "dist/index.html"], "dist/index.html"],
    [["dist/index.html", "index.html"], "dist/index.html"],
    [["index.html", "DIST/Index.HTML"], "DIST/Index.HTML"],
    [["index.html", "dist\\index.html"], "dist\\index.html"],
    [["src/main.rs", "about.htm", "page.html"], "about.htm"],
    [["PAGE.HTM"], "PAGE.HTM"],
    [["src/dist/index.html", "b.html"], "src/dist/index.html"],
    [["main.rs", "style.css"], null],
    [[], null],
  ])("%j gives %j", (paths, chosen) => {
    expect(choosePreviewPage(paths.map((p) => file(p)))?.path ?? null).toBe(chosen);
  });

  test("the first of two files with the chosen path wins", () => {
    const files = [file("dist/index.html", "one"), file("dist/index.html", "two")];
    expect(choosePreviewPage(files)?.content).toBe("one");
  });
});

describe("injectPreviewShim", () => {
  const S = previewShimScript;
  test.each([
    [
      "<html><head><title>t</title></head><body>b</body></html>",
      `<html><head>${S}<title>t</title></head><body>b</body></html>`,
    ],
    ['<HEAD lang="x">a<head>b', `<HEAD lang="x">${S}a<head>b`],
    // the pattern also takes tags whose names only begin with "head"
    ["<body><header>h</header></body>", `<body><header>${S}h</header></body>`],
    ['<script>x()</script><BODY class="c">b', `<script>x()</script><BODY class="c">${S}b`],
    ["<p>plain</p>", `${S}<p>plain</p>`],
    ["", S],
  ])("%j", (page, out) => {
    expect(injectPreviewShim(page)).toBe(out);
  });

  test("dollar signs in the page stay as written", () => {
    const page = "<head>$& $' $` $1</head>";
    expect(injectPreviewShim(page)).toBe(`<head>${S}$& $' $\` $1</head>`);
  });
});

// The shim in a document of its own. Without a URL the document has an opaque origin, where
// reading localStorage throws, as in the sandboxed frame.
function runShim(page = "", url?: string) {
  const dom = new JSDOM(injectPreviewShim(`<head></head><body>${page}</body>`), {
    runScripts: "dangerously",
    ...(url ? { url } : {}),
  });
  return dom.window as Window &
    typeof globalThis & {
      __TAURI__: { core: { invoke(cmd: string, args?: unknown): Promise<unknown> } };
      __ran?: unknown;
    };
}

describe("shim storage", () => {
  test("replaces a storage that cannot be read", () => {
    const w = runShim();
    expect(() => w.localStorage.getItem("x")).not.toThrow();
    expect(w.localStorage.getItem("missing")).toBeNull();
  });

  test("keeps the order of first storing, as text", () => {
    const s = runShim().localStorage;
    s.setItem("b", "1");
    s.setItem("a", 2 as unknown as string);
    s.setItem("c", "3");
    s.setItem("b", "changed");
    expect([s.length, s.key(0), s.key(1), s.key(2), s.key(3)]).toEqual([3, "b", "a", "c", null]);
    expect(s.getItem("a")).toBe("2");
    expect(s.getItem("b")).toBe("changed");
    s.removeItem("b");
    s.setItem("b", "again");
    expect([s.key(0), s.key(1), s.key(2)]).toEqual(["a", "c", "b"]);
    expect(s.key(-1)).toBeNull();
    s.setItem(7 as unknown as string, null as unknown as string);
    expect(s.getItem("7")).toBe("null");
    expect(s.getItem(7 as unknown as string)).toBe("null");
    s.removeItem("nothing");
    expect(s.length).toBe(4);
    s.clear();
    expect([s.length, s.key(0), s.getItem("a")]).toEqual([0, null, null]);
  });

  test("the page's own scripts after the shim use it under the bare name", () => {
    const w = runShim("<script>localStorage.setItem('k', 'v'); window.__ran = localStorage.getItem('k');</script>");
    expect(w.__ran).toBe("v");
  });

  test("each document starts with an empty store", () => {
    runShim().localStorage.setItem("k", "v");
    expect(runShim().localStorage.getItem("k")).toBeNull();
  });

  test("a readable storage is left in place", () => {
    const w = runShim("", "http://localhost/");
    expect(w.localStorage).toBeInstanceOf(w.Storage);
  });
});

describe("shim command bridge", () => {
  test.each([
    [{ name: "Ada" }, "Hallo, Ada!"],
    [undefined, "Hallo, Welt!"],
    [{}, "Hallo, Welt!"],
    [{ name: "" }, "Hallo, Welt!"],
    [{ name: null }, "Hallo, Welt!"],
    [{ name: 0 }, "Hallo, Welt!"],
    [{ name: false }, "Hallo, Welt!"],
    [{ name: 42 }, "Hallo, 42!"],
  ])("greet with %j", async (args, text) => {
    await expect(runShim().__TAURI__.core.invoke("greet", args)).resolves.toBe(text);
  });

  test("now answers the time in milliseconds", async () => {
    const before = Date.now();
    const now = await runShim().__TAURI__.core.invoke("now");
    expect(typeof now).toBe("number");
    expect(now as number).toBeGreaterThanOrEqual(before);
    expect(now as number).toBeLessThanOrEqual(Date.now());
  });

  test.each(["delete_project", "save_settings", "Greet", ""])("refuses %j", async (name) => {
    const w = runShim();
    const result = w.__TAURI__.core.invoke(name, { name: "x" });
    await expect(result).rejects.toThrow(
      new Error(`Vorschau: Befehl '${name}' ist erst in der fertigen App verfügbar.`),
    );
    await result.catch((e: unknown) => expect(e).toBeInstanceOf(w.Error));
  });
});
