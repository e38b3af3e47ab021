// The code editor's highlighted layer in blocks of lines. Where a block ends depends on the text
// of its own lines, not on how many lines come before it, so an edit that types, adds or removes
// lines changes the markup of the block it is in (and at most its neighbours); the blocks before
// and after keep their markup and so their place in the document.
import { highlightPieces } from "./highlight";

export type LayerBlock = {
  /** Markup of the block's lines, each with its line feed; the last block's text ends with one
   * more, so that an empty last line keeps its height. */
  html: string;
  /** How many text lines the block shows. */
  lines: number;
  /** At least the width of its widest line in columns of the monospace font: a tab and any
   * character beyond ASCII count as two. */
  columns: number;
  /** Every character is ASCII, Latin-1 or a tab, so every line is one row of the layer's own
   * font, and the block's size is known without laying it out. */
  plain: boolean;
};

/** A block ends at a line whose text hashes to one in `SPREAD` once it holds `MIN` lines, and
 * always at `MAX`: about 50 lines a block on ordinary text. */
export const MIN_BLOCK_LINES = 16;
export const MAX_BLOCK_LINES = 128;
const SPREAD = 32;

/** Whether a character is surely drawn in the layer's own font: tab, printable ASCII and the
 * Latin-1 letters and signs, which every monospace font holds. */
function isPlain(c: number): boolean {
  return c === 9 || (c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff);
}

/** The highlighted layer of `text`: the markup of the whole text, cut into blocks. */
export function layerOf(text: string, language: string): LayerBlock[] {
  const cuts: number[] = [];
  const shapes: Omit<LayerBlock, "html">[] = [];
  let columns = 0;
  let lineColumns = 0;
  let lines = 0;
  let plain = true;
  let hash = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c === 10) {
      if (lineColumns > columns) columns = lineColumns;
      lines++;
      hash ^= hash >>> 15;
      hash = Math.imul(hash, 0x2c1b3c6d);
      hash ^= hash >>> 12;
      // No cut at the very end: the empty line after a last line feed stays in the last block.
      if (
        (((hash & (SPREAD - 1)) === 0 && lines >= MIN_BLOCK_LINES) || lines >= MAX_BLOCK_LINES) &&
        i + 1 < text.length
      ) {
        cuts.push(i + 1);
        shapes.push({ lines, columns, plain });
        lines = 0;
        columns = 0;
        plain = true;
      }
      hash = 0;
      lineColumns = 0;
    } else {
      hash = Math.imul(hash ^ c, 0x01000193);
      lineColumns += c === 9 || c > 0x7e ? 2 : 1;
      if (plain && !isPlain(c)) plain = false;
    }
  }
  if (lineColumns > columns) columns = lineColumns;
  shapes.push({ lines: lines + 1, columns, plain });

  const pieces = highlightPieces(text, language, cuts);
  pieces[pieces.length - 1] += "\n";
  return pieces.map((html, i) => ({ html, ...shapes[i] }));
}
