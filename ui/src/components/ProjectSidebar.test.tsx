import { act, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { ProjectSidebar } from "./ProjectSidebar";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { flush, renderApp } from "../test/renderApp";
import { generation, project } from "../test/records";
import { defaultSettings } from "../state/AppContext";
import type { Project } from "../types";

let bridge: FakeBridge;

beforeEach(() => {
  bridge = installFakeBridge();
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

function withLanguage(language: string) {
  bridge.answer("get_settings", { ...defaultSettings, language });
}

function entries() {
  return screen.queryAllByRole("button").filter((b) => b.classList.contains("project-item"));
}

describe("project list", () => {
  test("an empty list shows the two hint lines", async () => {
    await renderApp(<ProjectSidebar />);
    expect(screen.getByRole("heading", { level: 2, name: "Projekte" })).toBeInTheDocument();
    const hint = screen.getByText(/Noch keine Projekte/);
    expect(hint).toHaveTextContent("Noch keine ProjekteErstelle dein erstes KI-Tool");
    expect(hint.querySelector("br")).not.toBeNull();
    expect(screen.getByRole("button", { name: /Herunterladen/ })).toBeDisabled();
  });

  test("entries show icon and name, mark the open project and open one on click", async () => {
    bridge.answer("list_projects", [
      project("proj_a", { name: "Alpha", icon: "🧮" }),
      project("proj_b", { name: "Beta" }),
    ]);
    const { app } = await renderApp(<ProjectSidebar />);
    expect(entries().map((e) => e.querySelector(".name")?.textContent)).toEqual(["🧮 Alpha", "🤖 Beta"]);
    expect(entries().map((e) => e.classList.contains("active"))).toEqual([true, false]);
    await userEvent.click(screen.getByText("🤖 Beta"));
    expect(app.current.currentProject?.id).toBe("proj_b");
    expect(entries().map((e) => e.classList.contains("active"))).toEqual([false, true]);
    expect(screen.queryByText(/Noch keine Projekte/)).toBeNull();
  });

  // 2024-03-05 in the local time zone.
  const march5 = new Date(2024, 2, 5, 10, 0, 0).getTime();
  test.each([
    ["de", march5, "5.3.2024"],
    ["en", march5, "3/5/2024"],
    ["fr", march5, "3/5/2024"],
    ["de", 0, ""],
  ])("with the language %j the date of %j reads %j", async (language, updatedAt, shown) => {
    withLanguage(language);
    bridge.answer("list_projects", [project("proj_a", { updatedAt })]);
    await renderApp(<ProjectSidebar />);
    expect(entries()[0].querySelector(".meta")?.textContent).toBe(shown);
  });

  test.each([
    ["de", "Neues Projekt"],
    ["en", "New Project"],
  ])("the new-project button in %j creates %j, first and open", async (language, name) => {
    withLanguage(language);
    bridge.answer("list_projects", [project("proj_a")]);
    const { app } = await renderApp(<ProjectSidebar />);
    await userEvent.click(screen.getByRole("button", { name: `+${name}` }));
    expect(app.current.projects.map((p) => p.name)).toEqual([name, "name of proj_a"]);
    expect(app.current.currentProject?.name).toBe(name);
    expect(bridge.callsOf("save_project")).toHaveLength(1);
  });
});

describe("snapshot button", () => {
  test("shows only on the open entry and only while it has a current generation", async () => {
    bridge.answer("list_projects", [project("proj_a"), project("proj_b", { generations: [generation("gen_1")] })]);
    const { app } = await renderApp(<ProjectSidebar />);
    expect(screen.queryByTitle("Snapshot gespeichert")).toBeNull();
    await act(() => app.current.openProject("proj_b"));
    const button = screen.getByTitle("Snapshot gespeichert");
    expect(button.parentElement).toContainElement(screen.getByText("🤖 name of proj_b"));
  });

  test("a second snapshot of the same generation replaces the first and leaves updatedAt alone", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(1000);
    const gen = generation("gen_1");
    bridge.answer("list_projects", [
      project("proj_a", { name: "Alpha", appName: "A", version: "3", generations: [gen] }),
    ]);
    const { app } = await renderApp(<ProjectSidebar />);
    const user = userEvent.setup();
    await user.click(screen.getByTitle("Snapshot gespeichert"));
    expect(app.current.currentProject?.history).toEqual([
      { id: "gen_1", name: "Alpha", savedAt: 1000, prompt: gen.prompt, files: gen.files, appName: "A", version: "3" },
    ]);

    // Files edited since, and a new name: the entry is updated where it stands.
    act(() => app.current.updateCurrentProject({ name: "Alpha 2" }));
    const updatedAt = app.current.currentProject!.updatedAt;
    const edited = [{ path: "dist/index.html", content: "edited" }];
    act(() => app.current.addGeneration({ ...gen, files: edited }));
    vi.setSystemTime(2000);
    await user.click(screen.getByTitle("Snapshot gespeichert"));
    expect(app.current.currentProject?.history).toEqual([
      expect.objectContaining({ id: "gen_1", name: "Alpha 2", savedAt: 2000, files: edited }),
    ]);
    expect(app.current.currentProject?.updatedAt).toBe(updatedAt);
  });
});

describe("export", () => {
  test("downloads the open project as it stands, then releases the address", async () => {
    const created: Blob[] = [];
    const events: string[] = [];
    vi.stubGlobal(
      "URL",
      Object.assign(Object.create(URL), {
        createObjectURL: (b: Blob) => {
          created.push(b);
          return "blob:quillmere/1";
        },
        revokeObjectURL: (u: string) => events.push(`revoke ${u}`),
      }),
    );
    const clicks = vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      events.push(`click ${this.download} ${this.href}`);
    });
    bridge.answer("list_projects", [project("proj_a", { name: "Rechner" })]);
    const { app } = await renderApp(<ProjectSidebar />);
    act(() => app.current.updateCurrentProject({ description: "not stored yet" }));

    await userEvent.click(screen.getByRole("button", { name: /Herunterladen/ }));
    expect(clicks).toHaveBeenCalledOnce();
    expect(events).toEqual(["click Rechner.json blob:quillmere/1", "revoke blob:quillmere/1"]);
    expect(created[0].type).toBe("application/json");
    const text = await created[0].text();
    expect(text).toBe(JSON.stringify(app.current.currentProject, null, 2));
    expect(JSON.parse(text).description).toBe("not stored yet");
    expect(document.querySelector("a[download]")).toBeNull();
  });
});

describe("import", () => {
  function chooser() {
    return document.querySelector<HTMLInputElement>('input[type="file"]')!;
  }

  test("the import button opens the hidden chooser for one JSON file", async () => {
    await renderApp(<ProjectSidebar />);
    const input = chooser();
    expect(input).not.toBeVisible();
    expect(input.accept).toBe("application/json,.json");
    expect(input.multiple).toBe(false);
    const opened = vi.spyOn(input, "click");
    await userEvent.click(screen.getByRole("button", { name: "⬆" }));
    expect(opened).toHaveBeenCalledOnce();
  });

  test("a chosen file becomes a new project, first in the list, open and stored; the same file again gives another", async () => {
    bridge.answer("list_projects", [project("proj_a")]);
    const { app } = await renderApp(<ProjectSidebar />);
    const file = new File([JSON.stringify({ name: "Importiert", generations: [generation("gen_9")] })], "x.json", {
      type: "application/json",
    });
    const user = userEvent.setup();
    await user.upload(chooser(), file);
    await flush();
    expect(chooser().value).toBe("");
    const first = app.current.projects[0];
    expect(first.name).toBe("Importiert");
    expect(first.generations.map((g) => g.id)).toEqual(["gen_9"]);
    expect(app.current.currentProject).toBe(first);
    expect(bridge.callsOf("save_project").map((c) => (c.args.project as Project).id)).toEqual([first.id]);

    await user.upload(chooser(), file);
    await flush();
    expect(app.current.projects.map((p) => p.name)).toEqual(["Importiert", "Importiert", "name of proj_a"]);
    expect(app.current.projects[0].id).not.toBe(first.id);
  });

  test.each([["not json"], ["null"]])("a file holding %j leaves no trace", async (text) => {
    const { app } = await renderApp(<ProjectSidebar />);
    await userEvent.upload(chooser(), new File([text], "bad.json"));
    await flush();
    expect(app.current.projects).toEqual([]);
    expect(bridge.callsOf("save_project")).toEqual([]);
    expect(screen.getByText(/Noch keine Projekte/)).toBeInTheDocument();
  });

  test("an empty object in a file ending in capitals is named after the file", async () => {
    const { app } = await renderApp(<ProjectSidebar />);
    await userEvent.upload(chooser(), new File(["{}"], "Vorlage.JSON"));
    await flush();
    expect(within(document.body).getByText("🤖 Vorlage")).toBeInTheDocument();
    expect(app.current.currentProject?.name).toBe("Vorlage");
  });
});
