// A plain text area laid exactly over its highlighted copy, beside a gutter of line numbers.
// The text area holds the truth; the copy below it only paints colours.
import { useMemo, useRef, type UIEvent } from "react";
import { countLines, highlightCode, languageForPath } from "../lib/highlight";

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
// A row takes its height from the line height, as the text lines do, rather than from a fixed
// box height: WebKit lays lines out at whole pixels (19 px here), and a 19.375 px box would
// drift from its line by 0.375 px per row.
const rowStyle = { lineHeight: `${EDITOR_ROW_PX}px` } as const;

export function CodeEditor({ path, content, onChange }: CodeEditorProps) {
  const layerRef = useRef<HTMLPreElement>(null);
  const numbersRef = useRef<HTMLDivElement>(null);
  const language = languageForPath(path);
  const lines = countLines(content);

  // The trailing line feed keeps the height of an empty last line.
  const markup = useMemo(() => ({ __html: highlightCode(content, language) + "\n" }), [content, language]);
  const numbers = useMemo(
    () =>
      Array.from({ length: lines }, (_, i) => (
        <div key={i} style={rowStyle}>
          {i + 1}
        </div>
      )),
    [lines],
  );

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
        <div ref={numbersRef} data-testid="editor-line-numbers">
          {numbers}
        </div>
      </div>
      <div className="editor-area">
        <pre ref={layerRef} aria-hidden="true" style={layerStyle} dangerouslySetInnerHTML={markup} />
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
