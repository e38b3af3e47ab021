// Syntax highlighter of the code editor: ordered rule sets per language, applied by walking the
// text and taking, at each position, the first rule whose pattern matches a non-empty piece that
// starts exactly there. Patterns always see the whole text, so \b, ^ and look-aheads judge the
// characters around the piece, not a cut-off remainder.

export type TokenType = "comment" | "string" | "number" | "keyword" | "fn";

export interface HighlightRule {
  type: TokenType;
  /** Sticky, so that a match must begin at `lastIndex`. */
  pattern: RegExp;
}

const fnRule: HighlightRule = { type: "fn", pattern: /\b[A-Za-z_$][\w$]*(?=\s*\()/y };
const cComment = /\/\/[^\n]*|\/\*[\s\S]*?\*\//y;
const number = /\b(?:0[xX][0-9a-fA-F]+|\d+(?:\.\d+)?)\b/y;

const rust: HighlightRule[] = [
  { type: "comment", pattern: cComment },
  { type: "string", pattern: /"(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'|`[^`]*`/y },
  { type: "number", pattern: number },
  {
    type: "keyword",
    pattern:
      /\b(?:fn|async|await|let|mut|pub|struct|impl|use|mod|return|const|move|for|in|if|else|match|where|trait|enum|type|self|super|crate|unsafe|extern|loop|while|dyn|ref|static)\b/y,
  },
  fnRule,
];

const python: HighlightRule[] = [
  { type: "comment", pattern: /#[^\n]*/y },
  { type: "string", pattern: /"""[\s\S]*?"""|'''[\s\S]*?'''|"(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'/y },
  { type: "number", pattern: number },
  {
    type: "keyword",
    pattern:
      /\b(?:def|class|import|from|as|return|for|in|if|else|elif|with|lambda|None|True|False|async|await|pass|raise|try|except|finally)\b/y,
  },
  fnRule,
];

const javascript: HighlightRule[] = [
  { type: "comment", pattern: cComment },
  { type: "string", pattern: /"(?:\\.|[^"\\])*"|'(?:\\.|[^'\\])*'|`(?:\\.|[^`\\])*`/y },
  { type: "number", pattern: number },
  {
    type: "keyword",
    pattern:
      /\b(?:async|await|function|class|interface|type|extends|implements|import|from|export|const|let|var|new|this|super|return|if|else|for|while|in|of|try|catch|finally|throw|switch|case|break|continue|typeof|instanceof|readonly|public|private|protected|enum|namespace|declare|abstract|satisfies|keyof|is|asserts|infer|never|unknown|any|string|number|boolean|void|object|undefined|null|true|false)\b/y,
  },
  fnRule,
];

const json: HighlightRule[] = [
  { type: "string", pattern: /"(?:\\.|[^"\\])*"/y },
  { type: "number", pattern: /-?\b\d+(?:\.\d+)?\b/y },
  { type: "keyword", pattern: /\b(?:true|false|null)\b/y },
];

const markdown: HighlightRule[] = [{ type: "keyword", pattern: /^#{1,6} .*$/my }];

export const highlightRules: Readonly<Record<string, readonly HighlightRule[]>> = {
  rust,
  python,
  javascript,
  typescript: javascript,
  json,
  markdown,
};

const languageByEnding: ReadonlyArray<readonly [readonly string[], string]> = [
  [[".rs", ".toml"], "rust"],
  [[".py"], "python"],
  [[".json"], "json"],
  [[".md", ".mdx"], "markdown"],
  [[".ts", ".tsx", ".js", ".jsx", ".css", ".html", ".sh", ".yml", ".yaml"], "typescript"],
];

export function languageForPath(path: string): string {
  const lower = path.toLowerCase();
  for (const [endings, id] of languageByEnding) {
    if (endings.some((e) => lower.endsWith(e))) return id;
  }
  return "plaintext";
}

const needsEscape = /[&<>]/;

export function escapeHtml(text: string): string {
  // Most pieces hold none of the three characters; testing first spares three replacements.
  if (!needsEscape.test(text)) return text;
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

export function countLines(text: string): number {
  let n = 1;
  for (let i = text.indexOf("\n"); i !== -1; i = text.indexOf("\n", i + 1)) n++;
  return n;
}

interface CompiledSet {
  /** Every rule of a set in its own capturing group, in order, then one more alternative for
   * a single "&", "<" or ">" outside any token. */
  search: RegExp;
  opens: string[];
}

const compiled = new Map<readonly HighlightRule[], CompiledSet>();

// A leftmost search with the ordered alternation finds the first position from lastIndex at
// which any rule matches and, there, the first rule in order that does: the same result as
// trying each rule anchored at p, then at p + 1, and so on, while the engine skips plain text
// without a call per character. No rule pattern has capturing groups of its own or can match
// empty. The trailing character alternative is tried only where no rule applies, so it only
// marks plain characters that need escaping; plain runs between matches then need none.
function compile(rules: readonly HighlightRule[]): CompiledSet {
  let set = compiled.get(rules);
  if (!set) {
    const flags = new Set(["g"]);
    for (const r of rules) for (const f of r.pattern.flags) if (f !== "y" && f !== "g") flags.add(f);
    const source = rules.map((r) => `(${r.pattern.source})`).join("|") + "|[&<>]";
    set = {
      search: new RegExp(source, [...flags].join("")),
      opens: rules.map((r) => `<span class="tok-${r.type}">`),
    };
    compiled.set(rules, set);
  }
  return set;
}

const entity: Record<string, string> = { "&": "&amp;", "<": "&lt;", ">": "&gt;" };
const flushEvery = 1024;

export function highlightCode(text: string, language: string): string {
  return highlightPieces(text, language, noCuts)[0];
}

const noCuts: readonly number[] = [];

/**
 * The markup of the whole text, as `highlightCode` gives it, cut into one piece per part of the
 * text between the given positions (ascending, each at most the text's length). Each piece is
 * whole markup: a token that runs over a cut is closed before it and opened again after it.
 */
export function highlightPieces(text: string, language: string, cuts: readonly number[]): string[] {
  const rules = Object.hasOwn(highlightRules, language) ? highlightRules[language] : highlightRules.javascript;
  const { search, opens } = compile(rules);
  const ruleCount = opens.length;
  const done: string[] = [];
  let chunks: string[] = [];
  let out = "";
  let pieces = 0;
  let plainStart = 0;
  let cutIndex = 0;
  let nextCut = cuts.length > 0 ? cuts[0] : Infinity;

  function endPiece() {
    chunks.push(out);
    done.push(chunks.length === 1 ? out : chunks.join(""));
    chunks = [];
    out = "";
    pieces = 0;
    nextCut = ++cutIndex < cuts.length ? cuts[cutIndex] : Infinity;
  }
  // Plain text between tokens needs no escaping: the search stops at every "&", "<" and ">".
  function plainUpTo(end: number) {
    while (nextCut <= end) {
      out += text.slice(plainStart, nextCut);
      plainStart = nextCut;
      endPiece();
    }
    out += text.slice(plainStart, end);
  }

  search.lastIndex = 0;
  for (let m = search.exec(text); m !== null; m = search.exec(text)) {
    let g = 1;
    while (g <= ruleCount && m[g] === undefined) g++;
    plainUpTo(m.index);
    const end = search.lastIndex;
    if (g > ruleCount) {
      out += entity[m[0]];
    } else {
      const open = opens[g - 1];
      let from = m.index;
      while (nextCut < end) {
        out += open + escapeHtml(text.slice(from, nextCut)) + "</span>";
        from = nextCut;
        endPiece();
      }
      out += open + escapeHtml(text.slice(from, end)) + "</span>";
    }
    plainStart = end;
    // A long chain of joined strings is costly for the garbage collector to keep alive;
    // reading a character makes the engine flatten the chunk into one string.
    if (++pieces === flushEvery) {
      out.charCodeAt(0);
      chunks.push(out);
      out = "";
      pieces = 0;
    }
  }
  plainUpTo(text.length);
  chunks.push(out);
  done.push(chunks.join(""));
  return done;
}
