import { act, screen } from "@testing-library/react";
import { useState } from "react";
import { beforeEach, describe, expect, test } from "vitest";
import { PreviewFrame } from "./PreviewFrame";
import { injectPreviewShim } from "../lib/preview";
import { installFakeBridge } from "../test/fakeBridge";
import { renderApp } from "../test/renderApp";
import type { GeneratedFile } from "../types";

beforeEach(() => {
  installFakeBridge();
});

const page = (content: string, path = "dist/index.html"): GeneratedFile => ({ path, content });

describe("PreviewFrame", () => {
  test("shows the chosen page with the shim in a frame sandboxed to scripts, forms and dialogs", async () => {
    await renderApp(<PreviewFrame files={[page("<p>root</p>", "index.html"), page("<head></head><p>dist</p>")]} />);
    const frame = screen.getByTitle("Vorschau");
    expect(frame.tagName).toBe("IFRAME");
    expect(frame.getAttribute("sandbox")).toBe("allow-scripts allow-forms allow-modals");
    expect(frame.getAttribute("srcdoc")).toBe(injectPreviewShim("<head></head><p>dist</p>"));
    expect(screen.getByText("Vorschau der generierten Oberfläche (ohne native Funktionen).")).toBeInTheDocument();
  });

  test("without an HTML file shows the empty text instead of a frame", async () => {
    await renderApp(<PreviewFrame files={[page("x", "main.rs"), page("y", "page.xhtml.txt")]} />);
    expect(screen.getByText("Keine HTML-Datei zum Anzeigen gefunden.")).toHaveClass("file-tree");
    expect(document.querySelector("iframe")).toBeNull();
  });

  test("reloads only when the page's own text changes", async () => {
    const style = { path: "style.css", content: "a{}" };
    let setFiles!: (files: GeneratedFile[]) => void;
    function Host() {
      const [files, set] = useState([page("<p>1</p>"), style]);
      setFiles = set;
      return <PreviewFrame files={files} />;
    }
    await renderApp(<Host />);
    const frame = document.querySelector("iframe")!;
    const writes: string[] = [];
    const observer = new MutationObserver((records) => {
      for (const r of records) writes.push((r.target as Element).getAttribute("srcdoc") ?? "");
    });
    observer.observe(frame, { attributes: true, attributeFilter: ["srcdoc"] });
    const rerender = async (files: GeneratedFile[]) => {
      await act(async () => setFiles(files));
    };

    await rerender([page("<p>1</p>"), { ...style, content: "b{}" }]);
    await rerender([page("<p>1</p>"), style]);
    expect(writes).toEqual([]);
    await rerender([page("<p>2</p>"), style]);
    observer.disconnect();
    expect(document.querySelector("iframe")).toBe(frame);
    expect(writes).toEqual([injectPreviewShim("<p>2</p>")]);
  });
});
