// The preview's page choice and the script put into the previewed page. The page runs in a
// sandboxed frame under a unique origin, so it has no page storage and no way to the app; the
// script gives it an in-memory storage and answers the two commands that the built program has.
import type { GeneratedFile } from "../types";

export function isHtmlPath(path: string): boolean {
  return /\.html?$/i.test(path);
}

/** The file the preview shows: "dist/index.html" (any case, either separator), else the first
 * HTML file, else none. */
export function choosePreviewPage(files: readonly GeneratedFile[]): GeneratedFile | null {
  return (
    files.find((f) => f.path.replace(/\\/g, "/").toLowerCase() === "dist/index.html") ??
    files.find((f) => isHtmlPath(f.path)) ??
    null
  );
}

// Runs before the page's own scripts that follow it. Kept to syntax every web view understands.
const shimCode = `(function () {
  var blocked = false;
  try { void window.localStorage; } catch (e) { blocked = true; }
  if (blocked) {
    var items = new Map();
    var store = {
      getItem: function (key) {
        key = String(key);
        return items.has(key) ? items.get(key) : null;
      },
      setItem: function (key, value) { items.set(String(key), String(value)); },
      removeItem: function (key) { items.delete(String(key)); },
      clear: function () { items.clear(); },
      key: function (index) {
        var i = Math.trunc(Number(index)) || 0;
        if (i < 0 || i >= items.size) return null;
        return Array.from(items.keys())[i];
      }
    };
    Object.defineProperty(store, "length", { get: function () { return items.size; } });
    Object.defineProperty(window, "localStorage", { value: store, configurable: true });
  }
  function invoke(cmd, args) {
    if (cmd === "greet") {
      var name = args && args.name;
      return Promise.resolve("Hallo, " + (name || "Welt") + "!");
    }
    if (cmd === "now") return Promise.resolve(Date.now());
    return Promise.reject(new Error("Vorschau: Befehl '" + cmd + "' ist erst in der fertigen App verf\\u00fcgbar."));
  }
  window.__TAURI__ = { core: { invoke: invoke } };
})();`;

export const previewShimScript = `<script>${shimCode}</script>`;

/** The page with the shim right after the first head tag, else the first body tag, else in
 * front of everything. */
export function injectPreviewShim(html: string): string {
  const at = /<head[^>]*>/i.exec(html) ?? /<body[^>]*>/i.exec(html);
  if (!at) return previewShimScript + html;
  const end = at.index + at[0].length;
  // Spliced by position: a replacement string would give "$" in the page a meaning.
  return html.slice(0, end) + previewShimScript + html.slice(end);
}
