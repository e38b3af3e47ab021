// A plain text area laid exactly over its highlighted copy, beside a gutter of line numbers.
// The text area holds the truth; the copy below it only paints colours. A keystroke should cost
// little more than it costs the text area itself, so the copy is made of blocks of lines keyed
// by their markup: a keystroke replaces the blocks it changes and leaves the others, and blocks
// out of view are not laid out (see the style sheet). The gutter's numbers are text in blocks
// of their own, made again only when the number of lines changes.
import { memo, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type UIEvent } from "react";
import { countLines, languageForPath } from "../lib/highlight";
import { layerOf, type LayerBlock } from "../lib/layerBlocks";

export type CodeEditorProps = {
  path: string;
  content: string;
  onChange: (content: string) => void;
};

/** One text line of the editing area: 12.5 px type at line height 1.55. */
export const EDITOR_ROW_PX = 12.5 * 1.55;

// The highlighted copy does not scroll itself, so it cannot reach the text area's offsets on
// its own once the text area shows scroll bars (10 px in the style sheet); this much room at
// its right and bottom edges lets it follow all the way.
const scrollBarRoom = 10;
const layerStyle = {
  overflow: "hidden",
  paddingRight: 12 + scrollBarRoom,
  paddingBottom: 12 + scrollBarRoom,
} as const;
// The numbers are lines of text at the text's line height rather than boxes of a fixed height:
// WebKit lays lines out at whole pixels (19 px here), and a 19.375 px box would drift from its
// line by 0.375 px per row. A block holds so many of them, so that a new last line lays out the
// last block again only; one element per row made a large file slow to open.
const numbersStyle = { lineHeight: `${EDITOR_ROW_PX}px`, whiteSpace: "pre" } as const;
const numbersPerBlock = 500;
const NumberBlock = memo(function NumberBlock({ from, to }: { from: number; to: number }) {
  let text = String(from);
  for (let i = from + 1; i <= to; i++) text += "\n" + i;
  return <div>{text}</div>;
});

// A block out of view takes its height from its number of rows times the rows' laid-out height,
// which is measured once on lines of the layer's own font rather than assumed from the line
// height, because of that rounding.
const probeRows = 64;
const probeText = "x\n".repeat(probeRows);
const probeStyle = { position: "absolute", visibility: "hidden" } as const;

// The layer's end padding does not widen its scrolling area beyond a block inside it, as it did
// beyond the text itself, so each block carries that room at its end.
const blockRoom = layerStyle.paddingRight;

const Block = memo(function Block({ html, lines, columns, plain }: LayerBlock) {
  return (
    <div
      className={plain ? "editor-block-plain" : undefined}
      style={{ "--lines": lines, "--columns": columns, paddingRight: blockRoom } as CSSProperties}
      dangerouslySetInnerHTML={{ __html: html }}
    />
  );
});

/** The blocks' keys: their markup, with a count for a markup that comes again. */
function blockKeys(blocks: readonly LayerBlock[]): string[] {
  const seen = new Map<string, number>();
  return blocks.map(({ html }) => {
    const n = seen.get(html) ?? 0;
    seen.set(html, n + 1);
    return n === 0 ? html : `${html}#${n}`;
  });
}

export function CodeEditor({ path, content, onChange }: CodeEditorProps) {
  const layerRef = useRef<HTMLPreElement>(null);
  const numbersRef = useRef<HTMLDivElement>(null);
  const probeRef = useRef<HTMLDivElement>(null);
  const [rowPitch, setRowPitch] = useState<number | null>(null);
  const language = languageForPath(path);
  const lines = countLines(content);

  const blocks = useMemo(() => layerOf(content, language), [content, language]);
  const keys = useMemo(() => blockKeys(blocks), [blocks]);
  const preStyle = useMemo(
    () => (rowPitch === null ? layerStyle : { ...layerStyle, "--editor-row": `${rowPitch}px` }),
    [rowPitch],
  );

  // Before the first paint: the blocks come in the next render, once the rows are measured.
  // Without layout (as in tests) the row is taken as its line height.
  useLayoutEffect(() => {
    if (rowPitch !== null) return;
    const measured = (probeRef.current?.getBoundingClientRect().height ?? 0) / probeRows;
    setRowPitch(measured > 0 ? measured : EDITOR_ROW_PX);
  }, [rowPitch]);

  const numbers = useMemo(() => {
    const out = [];
    for (let from = 1; from <= lines; from += numbersPerBlock) {
      out.push(<NumberBlock key={from} from={from} to={Math.min(lines, from + numbersPerBlock - 1)} />);
    }
    return out;
  }, [lines]);

  function follow(e: UIEvent<HTMLTextAreaElement>) {
    const { scrollTop, scrollLeft } = e.currentTarget;
    const layer = layerRef.current;
    if (layer) {
      layer.scrollTop = scrollTop;
      layer.scrollLeft = scrollLeft;
    }
    // The gutter is exactly as tall as its rows, so it has nothing to scroll: it is moved.
    if (numbersRef.current) numbersRef.current.style.transform = `translateY(${-scrollTop}px)`;
  }

  return (
    <div className="editor-wrap">
      <div className="editor-gutter">
        <div ref={numbersRef} data-testid="editor-line-numbers" style={numbersStyle}>
          {numbers}
        </div>
      </div>
      <div className="editor-area">
        <pre ref={layerRef} aria-hidden="true" style={preStyle}>
          {rowPitch === null ? (
            <div ref={probeRef} style={probeStyle}>
              {probeText}
            </div>
          ) : (
            blocks.map((block, i) => <Block key={keys[i]} {...block} />)
          )}
        </pre>
        <textarea
          className="editor-area-input"
          aria-label={path}
          value={content}
          spellCheck={false}
          wrap="off"
          autoCapitalize="off"
          autoComplete="off"
          autoCorrect="off"
          onChange={(e) => onChange(e.target.value)}
          onScroll={follow}
        />
      </div>
    </div>
  );
}
