import { describe, expect, test } from "vitest";
import { countLines, highlightCode } from "./highlight";
import { layerOf, MAX_BLOCK_LINES, MIN_BLOCK_LINES, type LayerBlock } from "./layerBlocks";

const statements = [
  (i: number) => `function step${i}(a, b) { return a * ${i} + b; }`,
  (i: number) => `const label${i} = "item ${i}"; // text`,
  (i: number) => `/* note ${i}`,
  (i: number) => `   still a comment */ let x${i} = 0x${i.toString(16)};`,
  () => "}",
];
const generated = (n: number) => Array.from({ length: n }, (_, i) => statements[i % statements.length](i)).join("\n");

function textOf(html: string): string {
  const div = document.createElement("div");
  div.innerHTML = html;
  return div.textContent ?? "";
}

describe("layerOf", () => {
  test.each([
    ["an empty text", ""],
    ["one line", "let a = 1;"],
    ["a last line feed", "a\nb\n"],
    ["only line feeds", "\n".repeat(300)],
    ["generated code", generated(1000)],
    ["the same line again and again", "const same = 1;\n".repeat(1000)],
  ])("%s: the blocks show the text and its line feed, line by line", (_name, text) => {
    const blocks = layerOf(text, "javascript");
    expect(blocks.map((b) => textOf(b.html)).join("")).toBe(text + "\n");
    expect(blocks.reduce((n, b) => n + b.lines, 0)).toBe(countLines(text));
    blocks.forEach((b, i) => {
      const shown = textOf(b.html);
      // Every block's text ends with a line feed, so it is exactly `lines` rows high.
      expect(shown.endsWith("\n")).toBe(true);
      expect(shown.split("\n").length - 1).toBe(b.lines);
      expect(b.lines).toBeLessThanOrEqual(MAX_BLOCK_LINES);
      if (i < blocks.length - 1) expect(b.lines).toBeGreaterThanOrEqual(MIN_BLOCK_LINES);
    });
  });

  test("a block comment that runs over blocks colours its lines in every one of them", () => {
    const text = "/* open\n" + "inside\n".repeat(400) + "close */ let after = 1;";
    const blocks = layerOf(text, "javascript");
    expect(blocks.length).toBeGreaterThan(3);
    const div = document.createElement("div");
    div.innerHTML = blocks.map((b) => b.html).join("");
    const comments = [...div.querySelectorAll(".tok-comment")].map((e) => e.textContent).join("");
    expect(comments).toBe(text.slice(0, text.indexOf("*/") + 2));
    expect(blocks.map((b) => b.html).join("")).not.toBe(highlightCode(text, "javascript") + "\n");
  });

  // Blocks end where their own lines say, so an edit leaves the markup of the blocks away from
  // it as it was: the first and the last blocks are the same, only a few in the middle differ.
  const base = generated(3000);
  const lineStart = (k: number) => {
    let at = 0;
    for (let n = 0; n < k; n++) at = base.indexOf("\n", at) + 1;
    return at;
  };
  test.each([
    ["a character typed", lineStart(1500), 0, "x"],
    ["a line added", lineStart(1500), 0, "let added = 1;\n"],
    ["a line removed", lineStart(1500), lineStart(1501) - lineStart(1500), ""],
    ["ten lines pasted", lineStart(1500), 0, "call();\n".repeat(10)],
    ["the first line removed", 0, lineStart(1), ""],
  ])("%s changes a few blocks around the edit only", (_name, at, removed, inserted) => {
    const before = layerOf(base, "javascript");
    const after = layerOf(base.slice(0, at) + inserted + base.slice(at + removed), "javascript");
    const same = (a: LayerBlock, b: LayerBlock) => a.html === b.html && a.lines === b.lines;
    let head = 0;
    while (head < before.length && head < after.length && same(before[head], after[head])) head++;
    let tail = 0;
    while (
      tail < before.length - head &&
      tail < after.length - head &&
      same(before[before.length - 1 - tail], after[after.length - 1 - tail])
    )
      tail++;
    expect(before.length).toBeGreaterThan(30);
    expect(before.length - head - tail).toBeLessThanOrEqual(3);
    expect(after.length - head - tail).toBeLessThanOrEqual(3);
  });

  test.each([
    ["ASCII and Latin-1 letters", "größe = 'ä';\n\tnaïve() // ½ ©", true],
    ["a letter beyond Latin-1", "const ő = 1;", false],
    ["an emoji", "label = '🤖';", false],
    ["a Greek letter", "const π = 3;", false],
    ["a carriage return", "a\r\nb", false],
  ])("%s: plain is %s", (_name, text, plain) => {
    expect(layerOf(text, "javascript")[0].plain).toBe(plain);
  });

  test.each([
    ["", 0],
    ["abc\nde", 3],
    ["ab\n\tx", 3],
    ["ü\nab", 2],
    ["a\n" + "x".repeat(500) + "\nb", 500],
  ])("%j is at most %i columns wide", (text, columns) => {
    expect(layerOf(text, "javascript")[0].columns).toBe(columns);
  });

  test("each block is as wide as its own widest line", () => {
    const text = Array.from({ length: 400 }, (_, i) => (i === 300 ? "y".repeat(900) : `line ${i}`)).join("\n");
    const blocks = layerOf(text, "javascript");
    const wide = blocks.findIndex((b) => textOf(b.html).includes("y".repeat(900)));
    blocks.forEach((b, i) => {
      const widest = Math.max(
        ...textOf(b.html)
          .split("\n")
          .map((l) => l.length),
      );
      expect(b.columns, `block ${i}`).toBe(widest);
    });
    expect(blocks[wide].columns).toBe(900);
    expect(wide).toBeGreaterThan(0);
  });
});
