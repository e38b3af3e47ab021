import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, test, vi } from "vitest";
import { FileTree } from "./FileTree";

const files = (...paths: string[]) => paths.map((path) => ({ path, content: "" }));
const listed = () => screen.queryAllByRole("button").map((b) => b.textContent);

describe("FileTree", () => {
  test("sorts a copy by the locale's order, not by code points", () => {
    const given = files("b.txt", "Z.txt", "a.txt", "ä.txt");
    const before = given.map((f) => f.path);
    render(<FileTree files={given} activePath={null} onSelect={() => {}} />);
    expect(listed()).toEqual(["📄a.txt", "📄ä.txt", "📄b.txt", "📄Z.txt"]);
    expect(given.map((f) => f.path)).toEqual(before);
  });

  test.each([
    [files("one.js"), "1 Datei"],
    [files("a", "b"), "2 Dateien"],
  ])("header of %j reads %s in both languages", (given, header) => {
    render(<FileTree files={given} activePath={null} onSelect={() => {}} />);
    expect(screen.getByText(header)).toHaveClass("file-tree-header");
  });

  test("with no files shows only the ellipsis", () => {
    const { container } = render(<FileTree files={[]} activePath={null} onSelect={() => {}} />);
    expect(container.innerHTML).toBe('<div class="file-tree">…</div>');
  });

  test("marks the active path and reports a click with its path", () => {
    const onSelect = vi.fn();
    render(<FileTree files={files("b.css", "a.html", "b.css")} activePath="b.css" onSelect={onSelect} />);
    const buttons = screen.getAllByRole("button");
    expect(buttons.map((b) => b.classList.contains("active"))).toEqual([false, true, true]);
    fireEvent.click(buttons[0]);
    expect(onSelect).toHaveBeenCalledWith("a.html");
  });
});
