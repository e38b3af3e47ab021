import { describe, expect, test } from "vitest";
import { countLines, escapeHtml, highlightCode, highlightPieces, highlightRules, languageForPath } from "./highlight";

const kw = (s: string) => `<span class="tok-keyword">${s}</span>`;
const fn = (s: string) => `<span class="tok-fn">${s}</span>`;
const str = (s: string) => `<span class="tok-string">${s}</span>`;
const num = (s: string) => `<span class="tok-number">${s}</span>`;
const com = (s: string) => `<span class="tok-comment">${s}</span>`;

describe("languageForPath", () => {
  test.each([
    ["src/main.rs", "rust"],
    ["Cargo.TOML", "rust"],
    ["tool.py", "python"],
    ["package.json", "json"],
    ["README.md", "markdown"],
    ["docs/page.MDX", "markdown"],
    ["a.ts", "typescript"],
    ["a.tsx", "typescript"],
    ["a.js", "typescript"],
    ["a.jsx", "typescript"],
    ["style.css", "typescript"],
    ["dist/index.HTML", "typescript"],
    ["run.sh", "typescript"],
    ["ci.yml", "typescript"],
    ["ci.yaml", "typescript"],
    ["old.htm", "plaintext"],
    ["notes.txt", "plaintext"],
    ["Makefile", "plaintext"],
    ["", "plaintext"],
    // only the very end of the path counts
    ["a.rs.bak", "plaintext"],
    ["json", "plaintext"],
  ])("%j is %s", (path, id) => {
    expect(languageForPath(path)).toBe(id);
  });
});

describe("escapeHtml", () => {
  test.each([
    ["a & b", "a &amp; b"],
    ["<p>", "&lt;p&gt;"],
    // "&" first, so an entity in the text is shown as written
    ["&lt;", "&amp;lt;"],
    [`"quotes" 'stay'`, `"quotes" 'stay'`],
    ["", ""],
  ])("%j", (text, out) => {
    expect(escapeHtml(text)).toBe(out);
  });
});

describe("countLines", () => {
  test.each([
    ["", 1],
    ["one", 1],
    ["one\n", 2],
    ["a\nb\nc", 3],
    ["\n\n", 3],
    ["a\r\nb", 2],
  ])("%j has %i lines", (text, n) => {
    expect(countLines(text)).toBe(n);
  });
});

describe("highlightCode", () => {
  test.each([
    // rust: keyword before a name called directly; the "(" stays plain
    ["rust", "fn main() {}", `${kw("fn")} ${fn("main")}() {}`],
    ["rust", "let mut x1 = 0x1F;", `${kw("let")} ${kw("mut")} x1 = ${num("0x1F")};`],
    ["rust", 'println!("{}", v)', `println!(${str('"{}"')}, v)`],
    // rust backtick strings know no escapes
    ["rust", "`a\\`b", `${str("`a\\`")}b`],
    ["rust", "/* a */ b // c\nd", `${com("/* a */")} b ${com("// c")}\nd`],
    // keywords and numbers only as whole words
    ["javascript", "for (const x1 of index) {}", `${kw("for")} (${kw("const")} x1 ${kw("of")} index) {}`],
    ["javascript", "interval in1 in", `interval in1 ${kw("in")}`],
    ["javascript", "1e5 3.14 7.", `1e5 ${num("3.14")} ${num("7")}.`],
    // an unclosed block comment starts no comment
    ["javascript", "a /* b", "a /* b"],
    ["javascript", "/* a\nb */c", `${com("/* a\nb */")}c`],
    // a keyword wins over the call rule; white space before "(" still makes a call
    ["javascript", "if (x) foo (1)", `${kw("if")} (x) ${fn("foo")} (${num("1")})`],
    ["javascript", "a$b( $c(", `${fn("a$b")}( $${fn("c")}(`],
    // javascript template strings honour escapes
    ["javascript", "`a\\`b` + c", `${str("`a\\`b`")} + c`],
    ["javascript", "'it\\'s' \"q\\\"\"", `${str("'it\\'s'")} ${str('"q\\""')}`],
    ["javascript", "// don't\nx", `${com("// don't")}\nx`],
    ["javascript", '"http://x"', str('"http://x"')],
    // the three characters are escaped inside and outside tokens
    ["javascript", "a < b && c > d", "a &lt; b &amp;&amp; c &gt; d"],
    ["javascript", '"<b>&"', str('"&lt;b&gt;&amp;"')],
    ["javascript", "", ""],
    // "typescript" is the same set; unknown ids fall back to it
    ["typescript", "type T = string", `${kw("type")} T = ${kw("string")}`],
    ["plaintext", "return f(1)", `${kw("return")} ${fn("f")}(${num("1")})`],
    ["cobol", "null", kw("null")],
    ["constructor", "null", kw("null")],
    // python
    [
      "python",
      'def f(x):\n    """doc "q" """\n    return None # done',
      `${kw("def")} ${fn("f")}(x):\n    ${str('"""doc "q" """')}\n    ${kw("return")} ${kw("None")} ${com("# done")}`,
    ],
    ["python", "elif x in y: pass", `${kw("elif")} x ${kw("in")} y: ${kw("pass")}`],
    // json has no call rule and no comments
    [
      "json",
      '{"a": -1.5, "b": [true, null], "c": f(1)}',
      `{${str('"a"')}: ${num("-1.5")}, ${str('"b"')}: [${kw("true")}, ${kw("null")}], ${str('"c"')}: f(${num("1")})}`,
    ],
    // markdown headings are whole lines that start with 1 to 6 "#" and a blank
    [
      "markdown",
      "# Title\ntext ## no\n####### seven\n###### six\n#nospace",
      `${kw("# Title")}\ntext ## no\n####### seven\n${kw("###### six")}\n#nospace`,
    ],
    ["markdown", "fn main() {}", "fn main() {}"],
  ])("%s: %j", (language, text, markup) => {
    expect(highlightCode(text, language)).toBe(markup);
  });

  test("the markup shows exactly the text once the tags are taken away", () => {
    const text = 'x <y> && "z" // </span>\n';
    const markup = highlightCode(text, "javascript");
    const div = document.createElement("div");
    div.innerHTML = markup;
    expect(div.textContent).toBe(text);
  });
});

// The rules applied literally: at each position try every rule anchored there, first wins.
function referenceHighlight(text: string, language: string): string {
  const rules = Object.hasOwn(highlightRules, language) ? highlightRules[language] : highlightRules.javascript;
  let out = "";
  let plain = 0;
  let p = 0;
  while (p < text.length) {
    let taken = false;
    for (const rule of rules) {
      rule.pattern.lastIndex = p;
      const m = rule.pattern.exec(text);
      if (m && m.index === p && m[0].length > 0) {
        out += escapeHtml(text.slice(plain, p));
        out += `<span class="tok-${rule.type}">${escapeHtml(m[0])}</span>`;
        p += m[0].length;
        plain = p;
        taken = true;
        break;
      }
    }
    if (!taken) p++;
  }
  return out + escapeHtml(text.slice(plain));
}

describe("highlightCode agrees with the rules applied position by position", () => {
  const samples = [
    "const a = b(1) // x\n/* y */ `t${z}` 'q' \"r\" 0xff 12.5 $x(1) _y (2)",
    'fn main() { let s = "a\\"b"; r#"raw"#; \'c\'; x.len() }',
    "def g(a, b=1):\n    '''m\n    l''' # c\n    return g (a)",
    '{"k": [1, -2, 3.5e3, true, false, null], "n": {"m": "v\\"w"}}',
    "# h1\n## h2 #\ntext\n   # indented\n######## too many",
    "größe(1) naïve$(2) ü",
    "a < b > c & d <!-- e --> <script>f()</script>",
    "/* open comment and \"open string\n'x\n`y",
  ];
  // Pseudo-random soup of the characters the rules care about.
  let seed = 7;
  const alphabet = "ab_$01x9 \n\t()\"'`\\/*#.-<>&fninletdeftrue";
  for (let s = 0; s < 40; s++) {
    let t = "";
    for (let i = 0; i < 120; i++) {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      t += alphabet[seed % alphabet.length];
    }
    samples.push(t);
  }
  const languages = ["rust", "python", "javascript", "json", "markdown", "plaintext"];
  test.each(languages)("%s", (language) => {
    for (const text of samples) {
      expect(highlightCode(text, language), JSON.stringify(text)).toBe(referenceHighlight(text, language));
    }
  });
});

describe("highlightPieces", () => {
  test.each([
    ["no cuts", "javascript", "let a = 1;\nb(2)", [], [`${kw("let")} a = ${num("1")};\n${fn("b")}(${num("2")})`]],
    [
      "cuts between lines",
      "javascript",
      "let a;\nb(1)\nc",
      [7, 12],
      [`${kw("let")} a;\n`, `${fn("b")}(${num("1")})\n`, "c"],
    ],
    // a token that runs over a cut is closed before it and opened again after it
    [
      "a block comment over two cuts",
      "javascript",
      "x /* one\ntwo\nthree */ y",
      [9, 13],
      [`x ${com("/* one\n")}`, com("two\n"), `${com("three */")} y`],
    ],
    ["a cut right after a token", "python", "# c\nx", [4], [`${com("# c")}\n`, "x"]],
    ["an escaped character just after a cut", "javascript", "a\n<b>", [2], ["a\n", "&lt;b&gt;"]],
    ["a cut at the end gives an empty last piece", "javascript", "a\n", [2], ["a\n", ""]],
    ["an empty text", "javascript", "", [], [""]],
  ])("%s", (_name, language, text, cuts, pieces) => {
    expect(highlightPieces(text, language, cuts)).toEqual(pieces);
  });

  // The token class that markup gives each character of its text ("" outside tokens).
  function classPerCharacter(markup: string): string[] {
    const div = document.createElement("div");
    div.innerHTML = markup;
    return [...div.childNodes].flatMap((node) =>
      [...(node.textContent ?? "")].map(() => (node instanceof Element ? node.className : "")),
    );
  }

  // Every piece is whole markup of its own part of the text, and together they colour every
  // character as the markup of the whole text does.
  test.each(["rust", "python", "javascript", "json", "markdown"])(
    "%s: the pieces agree with the whole markup",
    (language) => {
      const text = [
        "/* a long",
        "comment */ fn main() {",
        '  let s = "text";',
        "  `multi",
        'line`; """doc',
        'string""" # note',
        "# heading",
        "  x < y && z > 0x1f",
        "}",
      ].join("\n");
      const cuts: number[] = [];
      for (let i = text.indexOf("\n"); i !== -1; i = text.indexOf("\n", i + 1)) cuts.push(i + 1);
      const pieces = highlightPieces(text, language, cuts);
      expect(pieces).toHaveLength(cuts.length + 1);
      const div = document.createElement("div");
      pieces.forEach((piece, i) => {
        div.innerHTML = piece;
        expect(div.innerHTML, piece).toBe(piece);
        expect(div.textContent).toBe(text.slice(cuts[i - 1] ?? 0, cuts[i] ?? text.length));
      });
      expect(pieces.flatMap(classPerCharacter)).toEqual(classPerCharacter(highlightCode(text, language)));
    },
  );
});
