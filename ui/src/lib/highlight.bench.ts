// @vitest-environment node
// Highlighting cost of a large JavaScript file and of the same file doubled: the editor
// recomputes the whole markup at every keystroke, so the time must stay small and grow linearly.
import { bench, describe } from "vitest";
import { highlightCode } from "./highlight";
import { layerOf } from "./layerBlocks";

const lineKinds: Array<(i: number) => string> = [
  (i) => `// step ${i}: running total of item ${i}`,
  (i) => `function handle${i}(event, value) {`,
  (i) => `  const label = "item-${i}" + \`t\${value}\`;`,
  (i) => `  let total = value * ${i}.5 + 0x${(i % 255).toString(16)};`,
  (i) => `  if (total > ${i} && event) return calc(total);`,
  (i) => `  /* block ${i} */ return Math.max(total, 'x');`,
  () => `}`,
  (i) => `export const entry${i} = { id: ${i}, ok: true };`,
];

function generateJavaScript(lines: number): string {
  const out: string[] = [];
  for (let i = 0; i < lines; i++) out.push(lineKinds[i % lineKinds.length](i));
  return out.join("\n");
}

const single = generateJavaScript(10_000);
// Flattened once here so that the doubled text is not a joined pair inside the measurement.
const doubled = [single, single].join("\n");

describe(`highlightCode, JavaScript (${Math.round(single.length / 1000)} KB per 10,000 lines)`, () => {
  bench("10,000 lines", () => {
    highlightCode(single, "javascript");
  });
  bench("20,000 lines (the same file doubled)", () => {
    highlightCode(doubled, "javascript");
  });
});

// What the editor computes per keystroke: the same markup, cut into its blocks of lines.
describe("layerOf, JavaScript", () => {
  bench("10,000 lines", () => {
    layerOf(single, "javascript");
  });
});
