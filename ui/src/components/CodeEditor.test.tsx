import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, test, vi } from "vitest";
import { CodeEditor, EDITOR_ROW_PX } from "./CodeEditor";

function renderEditor(path: string, content: string, onChange = vi.fn()) {
  const view = render(<CodeEditor path={path} content={content} onChange={onChange} />);
  const input = screen.getByRole("textbox") as HTMLTextAreaElement;
  const layer = view.container.querySelector("pre")!;
  const numbers = screen.getByTestId("editor-line-numbers");
  return { ...view, input, layer, numbers, onChange };
}

/** The gutter's numbers, one per row: its blocks hold them as lines of text. */
function numbersOf(gutter: HTMLElement): string[] {
  return [...gutter.children].flatMap((block) => (block.textContent ?? "").split("\n"));
}

describe("CodeEditor", () => {
  test.each([
    ["", ["1"]],
    ["one line", ["1"]],
    ["a\n", ["1", "2"]],
    ["a\nb\nc", ["1", "2", "3"]],
  ])("%j shows the numbers %j", (content, numbers) => {
    const { numbers: gutter } = renderEditor("a.js", content);
    expect(numbersOf(gutter)).toEqual(numbers);
  });

  test.each([499, 500, 501, 1234])("%i lines show the numbers from 1 on, in blocks", (n) => {
    const { numbers: gutter } = renderEditor("a.js", "x\n".repeat(n - 1));
    expect(numbersOf(gutter)).toEqual(Array.from({ length: n }, (_, i) => String(i + 1)));
    expect(gutter.children.length).toBe(Math.ceil(n / 500));
  });

  test("every gutter row is exactly one text line of the editing area", () => {
    const { numbers } = renderEditor("a.js", "a\nb");
    expect(EDITOR_ROW_PX).toBe(19.375);
    expect(numbers.style.lineHeight).toBe("19.375px");
    expect(numbers.style.whiteSpace).toBe("pre");
  });

  test("the layer below holds the highlighted text and a closing line feed", () => {
    const { layer, input } = renderEditor("src/main.rs", "fn main() { a < b }");
    const blocks = layer.querySelectorAll(":scope > div");
    expect(blocks).toHaveLength(1);
    expect(blocks[0].innerHTML).toBe(
      '<span class="tok-keyword">fn</span> <span class="tok-fn">main</span>() { a &lt; b }\n',
    );
    expect(layer.textContent).toBe(input.value + "\n");
    expect(layer).toHaveAttribute("aria-hidden", "true");
  });

  test("the language follows the path", () => {
    const { layer } = renderEditor("notes.md", "# fn main()");
    expect(layer.querySelector(":scope > div")!.innerHTML).toBe('<span class="tok-keyword"># fn main()</span>\n');
  });

  test("reports the whole new text of every edit", () => {
    const { input, onChange } = renderEditor("a.py", "x = 1");
    expect(input).toHaveClass("editor-area-input");
    expect(input).toHaveAttribute("spellcheck", "false");
    fireEvent.change(input, { target: { value: "x = 12\n" } });
    expect(onChange).toHaveBeenCalledWith("x = 12\n");
  });

  test("grows its gutter as lines are typed", () => {
    function Host() {
      const [text, setText] = useState("a");
      return <CodeEditor path="a.js" content={text} onChange={setText} />;
    }
    render(<Host />);
    fireEvent.change(screen.getByRole("textbox"), { target: { value: "a\nb\nc\n" } });
    expect(numbersOf(screen.getByTestId("editor-line-numbers"))).toEqual(["1", "2", "3", "4"]);
    expect(document.querySelector("pre")!.textContent).toBe("a\nb\nc\n\n");
  });

  test("a scroll of the text moves the layer below and the line numbers with it", () => {
    const { input, layer, numbers } = renderEditor("a.js", "x\n".repeat(200));
    // jsdom has no layout, so the text area's offsets are set by hand.
    Object.defineProperty(input, "scrollTop", { value: 300, configurable: true });
    Object.defineProperty(input, "scrollLeft", { value: 45, configurable: true });
    const set: Record<string, number> = {};
    for (const key of ["scrollTop", "scrollLeft"] as const) {
      Object.defineProperty(layer, key, { set: (v: number) => (set[key] = v), configurable: true });
    }
    fireEvent.scroll(input);
    expect(set).toEqual({ scrollTop: 300, scrollLeft: 45 });
    expect(numbers.style.transform).toBe("translateY(-300px)");
  });

  describe("a long text", () => {
    const text = Array.from({ length: 600 }, (_, i) => `let value${i} = compute(${i}); // line ${i + 1}`).join("\n");
    function Host({ initial }: { initial: string }) {
      const [content, setContent] = useState(initial);
      return <CodeEditor path="a.js" content={content} onChange={setContent} />;
    }
    const blocks = () => [...document.querySelectorAll("pre > div")] as HTMLElement[];
    const type = (value: string) => fireEvent.change(screen.getByRole("textbox"), { target: { value } });

    test("is shown in blocks of lines that together hold the whole text", () => {
      render(<Host initial={text} />);
      expect(blocks().length).toBeGreaterThan(5);
      expect(
        blocks()
          .map((b) => b.textContent)
          .join(""),
      ).toBe(text + "\n");
      // Each block says how many rows it takes, for the style sheet to keep its height.
      const rows = blocks().map((b) => Number(b.style.getPropertyValue("--lines")));
      expect(rows.reduce((a, b) => a + b, 0)).toBe(600);
    });

    test("an edit replaces only the block of the line it changes", () => {
      render(<Host initial={text} />);
      const before = blocks();
      const at = text.indexOf("let value300 ");
      type(text.slice(0, at) + "x" + text.slice(at));
      const after = blocks();
      expect(after.map((b) => b.textContent).join("")).toBe(text.slice(0, at) + "x" + text.slice(at) + "\n");
      const kept = after.filter((b) => before.includes(b));
      expect(kept.length).toBe(after.length - 1);
      expect(after.find((b) => !before.includes(b))!.textContent).toContain("xlet value300 ");
    });

    test("a block comment opened on the first line colours every later block", () => {
      const closed = text + " */";
      render(<Host initial={closed} />);
      type("/*" + closed);
      for (const b of blocks()) {
        expect(
          [...b.children].every((e) => e.className === "tok-comment"),
          b.innerHTML.slice(0, 80),
        ).toBe(true);
      }
      type(closed);
      expect(blocks()[1].querySelector(".tok-keyword")).not.toBeNull();
    });

    test("blocks of other characters than ASCII and Latin-1 are always laid out", () => {
      const mixed = text.replace("// line 300", "// 🤖 line 300");
      render(<Host initial={mixed} />);
      const unusual = blocks().filter((b) => !b.classList.contains("editor-block-plain"));
      expect(unusual).toHaveLength(1);
      expect(unusual[0].textContent).toContain("🤖");
    });
  });
});
