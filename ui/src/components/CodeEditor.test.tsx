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

describe("CodeEditor", () => {
  test.each([
    ["", ["1"]],
    ["one line", ["1"]],
    ["a\n", ["1", "2"]],
    ["a\nb\nc", ["1", "2", "3"]],
  ])("%j shows the numbers %j", (content, numbers) => {
    const { numbers: gutter } = renderEditor("a.js", content);
    expect([...gutter.children].map((r) => r.textContent)).toEqual(numbers);
  });

  test("every gutter row is exactly one text line of the editing area", () => {
    const { numbers } = renderEditor("a.js", "a\nb");
    expect(EDITOR_ROW_PX).toBe(19.375);
    for (const row of numbers.children) expect((row as HTMLElement).style.lineHeight).toBe("19.375px");
  });

  test("the layer below holds the highlighted text and a closing line feed", () => {
    const { layer, input } = renderEditor("src/main.rs", "fn main() { a < b }");
    expect(layer.innerHTML).toBe(
      '<span class="tok-keyword">fn</span> <span class="tok-fn">main</span>() { a &lt; b }\n',
    );
    expect(layer.textContent).toBe(input.value + "\n");
    expect(layer).toHaveAttribute("aria-hidden", "true");
  });

  test("the language follows the path", () => {
    const { layer } = renderEditor("notes.md", "# fn main()");
    expect(layer.innerHTML).toBe('<span class="tok-keyword"># fn main()</span>\n');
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
    expect(screen.getByTestId("editor-line-numbers").children).toHaveLength(4);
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
});
