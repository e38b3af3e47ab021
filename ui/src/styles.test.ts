import { describe, expect, test } from "vitest";
import css from "./styles.css?raw";

function block(selector: string): string {
  const at = css.indexOf(`${selector} {`);
  expect(at, selector).toBeGreaterThanOrEqual(0);
  return css.slice(at, css.indexOf("}", at));
}

function property(body: string, name: string): string | undefined {
  return new RegExp(`${name}:\\s*([^;]+);`).exec(body)?.[1].trim();
}

describe("palettes", () => {
  const dark = block(':root[data-theme="dark"]');
  const light = block(':root[data-theme="light"]');

  test.each([
    ["--bg", "#0f0f10", "#f7f7f8"],
    ["--bg-elevated", "#17171a", "#ffffff"],
    ["--bg-panel", "#141417", "#ffffff"],
    ["--bg-hover", "#232328", "#ececf0"],
    ["--border", "#2a2a30", "#e3e3e8"],
    ["--border-strong", "#3a3a42", "#cfcfd8"],
    ["--text", "#f5f5f7", "#17171c"],
    ["--text-muted", "#a2a2ab", "#55555f"],
    ["--text-faint", "#6f6f79", "#8a8a94"],
    ["--accent", "#f5f5f7", "#17171c"],
    ["--accent-contrast", "#0f0f10", "#f7f7f8"],
    ["--accent-soft", "rgba(245, 245, 247, 0.12)", "rgba(23, 23, 28, 0.08)"],
    ["--danger", "#ff6b6b", "#d64545"],
    ["--success", "#4ade80", "#178a50"],
    ["--editor-bg", "#121215", "#ffffff"],
    ["color-scheme", "dark", "light"],
  ])("%s is %s dark and %s light", (name, darkValue, lightValue) => {
    expect(property(dark, name)).toBe(darkValue);
    expect(property(light, name)).toBe(lightValue);
  });

  test("the dark palette is the base of the root element whatever its attribute", () => {
    expect(css).toMatch(/:root,\s*:root\[data-theme="dark"\]\s*\{/);
  });
});

test("every class the views rely on has rules", () => {
  const classes = [
    "app-shell",
    "topbar",
    "sidebar",
    "main",
    "brand",
    "logo",
    "icon-btn",
    "new-project-btn",
    "project-item",
    "active",
    "name",
    "meta",
    "btn",
    "btn-primary",
    "btn-danger",
    "btn-ghost",
    "input",
    "textarea",
    "select",
    "field",
    "pill",
    "prompt-card",
    "prompt-toolbar",
    "send-btn",
    "editor-wrap",
    "editor-gutter",
    "editor-area",
    "file-tree",
    "file-tree-header",
    "file-item",
    "build-panel",
    "build-log",
    "modal-overlay",
    "modal",
    "kv",
    "row",
    "wrap",
    "spacer",
    "muted",
    "faint",
    "small",
    "mono",
    "mt8",
    "gap8",
    "grid",
    "tok-comment",
    "tok-string",
    "tok-number",
    "tok-keyword",
    "tok-fn",
  ];
  const missing = classes.filter((c) => !new RegExp(`\\.${c}(?![\\w-])`).test(css));
  expect(missing).toEqual([]);
});

test("the build log keeps its own colours in both themes", () => {
  const log = block(".build-log");
  expect(property(log, "background")).toBe("#0a0a0c");
  expect(property(log, "color")).toBe("#c9c9d4");
  const lightLog = block(':root[data-theme="light"] .build-log');
  expect(property(lightLog, "background")).toBe("#f2f2f5");
  expect(property(lightLog, "color")).toBe("#33333c");
});
