import { act, fireEvent, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, test } from "vitest";
import { ProjectWorkspace } from "./ProjectWorkspace";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { generation, project } from "../test/records";
import { renderApp } from "../test/renderApp";
import type { GeneratedFile, Project } from "../types";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});

const f = (path: string, content = `content of ${path}`): GeneratedFile => ({ path, content });

async function showWorkspace(projects: Project[]) {
  bridge.answer("list_projects", projects);
  return renderApp(<ProjectWorkspace />);
}

function withFiles(files: GeneratedFile[], extra: Partial<Project> = {}, genId = "gen_1") {
  return project("proj_1", {
    generations: [generation(genId, { files })],
    currentGenerationId: genId,
    ...extra,
  });
}

const header = () => document.querySelector(".mono.small")?.textContent;
const editor = () => screen.queryByRole("textbox", { name: (name) => name === header() }) as HTMLTextAreaElement | null;
const pill = (name: RegExp) => screen.getByRole("button", { name });
const fileButton = (path: string) =>
  within(document.querySelector(".file-tree")! as HTMLElement).getByRole("button", { name: `📄${path}` });
const frame = () => document.querySelector("iframe");
const buildButton = () => screen.getByRole("button", { name: /Build & Export/ });

describe("working copy", () => {
  test("starts in the preview when an HTML file is present, with the first file selected", async () => {
    await showWorkspace([withFiles([f("src/main.rs", "fn main() {}"), f("dist/index.html")])]);
    expect(header()).toBe("src/main.rs");
    expect(frame()).not.toBeNull();
    expect(pill(/Vorschau/)).toHaveClass("active");
    fireEvent.click(pill(/Code/));
    expect(editor()!.value).toBe("fn main() {}");
    expect(frame()).toBeNull();
  });

  test("starts in the code view without an HTML file", async () => {
    await showWorkspace([withFiles([f("b.py"), f("a.css")])]);
    expect(pill(/Code/)).toHaveClass("active");
    expect(editor()!.value).toBe("content of b.py");
  });

  test("an edit goes into the current generation at once, without touching updatedAt", async () => {
    const { app } = await showWorkspace([withFiles([f("a.js", "1"), f("b.js", "2")], { updatedAt: 77 })]);
    fireEvent.click(fileButton("b.js"));
    fireEvent.change(editor()!, { target: { value: "2 edited" } });
    const p = app.current.currentProject!;
    expect(p.generations[0].files).toEqual([f("a.js", "1"), f("b.js", "2 edited")]);
    expect(p.generations).toHaveLength(1);
    expect(p.currentGenerationId).toBe("gen_1");
    expect(p.updatedAt).toBe(77);
    // The same generation stays: nothing is renewed, the choice and the text stay.
    expect(header()).toBe("b.js");
    expect(editor()!.value).toBe("2 edited");
  });

  test("two files with the same path are both listed and both take an edit", async () => {
    const { app } = await showWorkspace([withFiles([f("x.txt", "one"), f("y.txt"), f("x.txt", "two")])]);
    expect(screen.getAllByRole("button", { name: "📄x.txt" })).toHaveLength(2);
    fireEvent.change(editor()!, { target: { value: "same" } });
    expect(app.current.currentGeneration!.files).toEqual([f("x.txt", "same"), f("y.txt"), f("x.txt", "same")]);
  });

  test("a new current generation renews the copy, the choice and the view", async () => {
    const { app } = await showWorkspace([withFiles([f("a.js"), f("b.js")])]);
    fireEvent.click(fileButton("b.js"));
    fireEvent.change(editor()!, { target: { value: "edited" } });
    await act(async () => app.current.addGeneration(generation("gen_2", { files: [f("page.HTM"), f("z.js")] })));
    expect(header()).toBe("page.HTM");
    expect(pill(/Vorschau/)).toHaveClass("active");
  });

  test("a change of the current generation under the same id renews nothing", async () => {
    const { app } = await showWorkspace([withFiles([f("a.js", "mine"), f("b.js")])]);
    fireEvent.click(fileButton("b.js"));
    const gen = app.current.currentGeneration!;
    await act(async () => app.current.addGeneration({ ...gen, files: [f("c.html"), f("b.js", "other")] }));
    expect(header()).toBe("b.js");
    expect(pill(/Code/)).toHaveClass("active");
    expect(editor()!.value).toBe("content of b.js");
  });

  test("opening another project whose generation has the same id takes that project's files", async () => {
    const first = withFiles([f("a.js", "first")]);
    const second = { ...withFiles([f("a.js", "second")]), id: "proj_2" };
    const { app } = await showWorkspace([first, second]);
    fireEvent.change(editor()!, { target: { value: "first, edited" } });
    await act(async () => app.current.openProject("proj_2"));
    expect(editor()!.value).toBe("second");
    fireEvent.change(editor()!, { target: { value: "second, edited" } });
    const [p1, p2] = app.current.projects;
    expect(p1.generations[0].files).toEqual([f("a.js", "first, edited")]);
    expect(p2.generations[0].files).toEqual([f("a.js", "second, edited")]);
  });
});

describe("file area", () => {
  test("choosing a non-HTML file while the preview shows names it and keeps the preview", async () => {
    await showWorkspace([withFiles([f("index.html"), f("style.css", "a{}")])]);
    fireEvent.click(fileButton("style.css"));
    expect(header()).toBe("style.css");
    expect(frame()).not.toBeNull();
    fireEvent.click(pill(/Code/));
    expect(editor()!.value).toBe("a{}");
    fireEvent.click(fileButton("index.html"));
    expect(pill(/Vorschau/)).toHaveClass("active");
  });

  test.each([
    ["a success without files", { status: "success", files: [] }, false, true],
    ["files of a failed generation", { status: "failed", files: [f("a.js")] }, false, false],
    ["a success with files", { status: "success", files: [f("a.js")] }, true, false],
  ])("%s: file area %s, build disabled %s", async (_, gen, shown, disabled) => {
    await showWorkspace([project("proj_1", { generations: [generation("gen_1", gen)], currentGenerationId: "gen_1" })]);
    expect(document.querySelector(".file-tree") !== null).toBe(shown);
    expect(buildButton().hasAttribute("disabled")).toBe(disabled);
  });

  test("a project without generations has no file area and no build", async () => {
    await showWorkspace([project("proj_1")]);
    expect(document.querySelector(".file-tree")).toBeNull();
    expect(buildButton()).toBeDisabled();
  });

  test("the snapshot button keeps the files as edited, without a change of updatedAt", async () => {
    const { app } = await showWorkspace([
      withFiles([f("a.js", "old")], { updatedAt: 5, name: "Proj", appName: "A", version: "1.2.3" }),
    ]);
    fireEvent.change(editor()!, { target: { value: "new" } });
    fireEvent.click(screen.getByTitle("Snapshot gespeichert"));
    const p = app.current.currentProject!;
    expect(p.history).toHaveLength(1);
    expect(p.history[0]).toMatchObject({
      id: "gen_1",
      name: "Proj",
      files: [f("a.js", "new")],
      appName: "A",
      version: "1.2.3",
    });
    expect(p.updatedAt).toBe(5);
  });
});

describe("app row", () => {
  test.each([
    ["App-Name", "appName"],
    ["Version", "version"],
    ["Icon", "icon"],
  ])("%s changes the project's %s keystroke by keystroke and its updatedAt", async (label, key) => {
    const { app } = await showWorkspace([withFiles([f("a.js")], { updatedAt: 1 })]);
    fireEvent.change(screen.getByLabelText(label), { target: { value: "x" } });
    fireEvent.change(screen.getByLabelText(label), { target: { value: "" } });
    const p = app.current.currentProject! as unknown as Record<string, unknown>;
    expect(p[key]).toBe("");
    expect(p.updatedAt).not.toBe(1);
  });

  test("the app name input shows the project name as placeholder", async () => {
    await showWorkspace([withFiles([f("a.js")], { name: "Rechner", appName: "" })]);
    expect(screen.getByLabelText("App-Name")).toHaveAttribute("placeholder", "Rechner");
  });

  test.each([
    ["   ", "Rechner"],
    ["  Calc  ", "Calc"],
  ])("an app name of %j builds as %j, with the current files as edited", async (appName, built) => {
    bridge.answer("start_build", { status: "success", message: "", exePath: null });
    await showWorkspace([withFiles([f("a.js", "1")], { name: "Rechner", appName, version: "0.9", icon: "🧮" })]);
    fireEvent.change(editor()!, { target: { value: "2" } });
    fireEvent.click(buildButton());
    fireEvent.click(screen.getByRole("button", { name: "EXE-Build starten" }));
    await act(async () => {});
    expect(bridge.callsOf("start_build")[0].args.build).toEqual({
      projectName: "quillmere-project",
      appName: built,
      version: "0.9",
      icon: "🧮",
      files: [f("a.js", "2")],
    });
  });
});

describe("imported values of another type", () => {
  // An import takes values as they are; the project must still open and build.
  test("a number as the app name opens and builds under its digits", async () => {
    bridge.answer("start_build", { status: "success", message: "", exePath: null });
    await showWorkspace([withFiles([f("a.js")], { name: "Rechner", appName: 5 as unknown as string })]);
    expect(screen.getByLabelText("App-Name")).toHaveValue("5");
    fireEvent.click(buildButton());
    fireEvent.click(screen.getByRole("button", { name: "EXE-Build starten" }));
    await act(async () => {});
    expect(bridge.callsOf("start_build")[0].args.build).toMatchObject({ appName: "5" });
  });
});

describe("dialogs", () => {
  test("the two sign buttons open the settings and the history dialog", async () => {
    await showWorkspace([withFiles([f("a.js")])]);
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "⚙" }));
    expect(screen.getByRole("dialog", { name: "Einstellungen" })).toBeInTheDocument();
    fireEvent.click(screen.getByTitle("Schließen"));
    fireEvent.click(screen.getByRole("button", { name: "🕘" }));
    expect(screen.getByRole("dialog", { name: "Verlauf" })).toBeInTheDocument();
    fireEvent.click(screen.getByTitle("Schließen"));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  test("a restored snapshot becomes the working copy", async () => {
    const files = [f("old.js", "snap")];
    await showWorkspace([
      withFiles([f("a.html")], {
        history: [{ id: "gen_1", name: "n", savedAt: 1, prompt: "p", files, appName: "", version: "" }],
      }),
    ]);
    fireEvent.click(screen.getByRole("button", { name: "🕘" }));
    fireEvent.click(screen.getByRole("button", { name: "Wiederherstellen" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(header()).toBe("old.js");
    expect(editor()!.value).toBe("snap");
  });
});
