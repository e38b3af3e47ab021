import { act, fireEvent, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { formatSavedAt, HistoryModal } from "./HistoryModal";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { generation, project, snapshot } from "../test/records";
import { renderApp } from "../test/renderApp";
import type { Project } from "../types";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});

const savedAt = Date.UTC(2024, 2, 9, 15, 4, 5);
const history = [
  snapshot("gen_a", { name: "Alpha", prompt: "first prompt", savedAt, appName: "AppA", version: "1.0.1" }),
  snapshot("gen_b", {
    name: "Beta",
    prompt: "second prompt",
    savedAt: savedAt + 1000,
    appName: "AppB",
    version: "2.0.0",
  }),
];

async function open(p: Partial<Project> = {}, language = "de") {
  bridge.answer("get_settings", {
    language,
    theme: "dark",
    apiKey: "",
    model: "openai",
    imageModel: "flux",
    temperature: 1.2,
    maxTokens: 640,
  });
  bridge.answer("list_projects", [
    project("proj_1", {
      history,
      generations: [generation("gen_b"), generation("gen_a")],
      currentGenerationId: "gen_b",
      ...p,
    }),
  ]);
  const onClose = vi.fn();
  const rendered = await renderApp(<HistoryModal open onClose={onClose} />);
  return { ...rendered, onClose };
}

const shownName = () => within(screen.getByRole("dialog")).getByText("Projektname").nextElementSibling?.textContent;

describe("HistoryModal", () => {
  test("opens on the snapshot of the current generation and lists every snapshot in order", async () => {
    await open();
    const options = screen.getAllByRole("option").map((o) => o.textContent);
    expect(options).toEqual([
      `Alpha – ${new Date(savedAt).toLocaleString("de-DE")}`,
      `Beta – ${new Date(savedAt + 1000).toLocaleString("de-DE")}`,
    ]);
    expect(screen.getByRole("combobox")).toHaveValue("gen_b");
    expect(shownName()).toBe("Beta");
    expect(screen.getByText("second prompt")).toBeInTheDocument();
    expect(screen.getByText("AppB")).toBeInTheDocument();
  });

  test.each([
    ["de", "de-DE"],
    ["en", "en-US"],
    ["fr", "en-US"],
    ["", "en-US"],
  ])("language %j dates in the %s form", (language, locale) => {
    expect(formatSavedAt(savedAt, language)).toBe(new Date(savedAt).toLocaleString(locale));
  });

  test("without a snapshot of the current generation shows the first one; a choice shows another", async () => {
    await open({ currentGenerationId: "gen_other" });
    expect(shownName()).toBe("Alpha");
    fireEvent.change(screen.getByRole("combobox"), { target: { value: "gen_b" } });
    expect(shownName()).toBe("Beta");
  });

  test("restore adds a new current generation from the snapshot, keeps the project's fields and closes", async () => {
    const { app, onClose } = await open({ appName: "Mine", version: "3.0.0", updatedAt: 200 });
    fireEvent.change(screen.getByRole("combobox"), { target: { value: "gen_a" } });
    fireEvent.click(screen.getByRole("button", { name: "Wiederherstellen" }));
    expect(onClose).toHaveBeenCalledTimes(1);
    const p = app.current.currentProject!;
    const restored = p.generations[0];
    expect(p.generations).toHaveLength(3);
    expect(p.currentGenerationId).toBe(restored.id);
    expect(restored).toMatchObject({
      prompt: "first prompt",
      promptType: "auto",
      files: history[0].files,
      status: "success",
      params: { model: "openai", temperature: 1.2, maxTokens: 640, seed: 0 },
    });
    expect(restored.id).toMatch(/^gen_\d+_[0-9a-z]{0,6}$/);
    expect(p.history).toEqual(history);
    expect([p.appName, p.version, p.updatedAt]).toEqual(["Mine", "3.0.0", 200]);

    // The current generation is now the restored one, which has no snapshot: the first is shown.
    fireEvent.click(screen.getByRole("button", { name: "Wiederherstellen" }));
    const again = app.current.currentProject!;
    expect(again.generations).toHaveLength(4);
    expect(again.generations[0].id).not.toBe(restored.id);
    expect(again.history).toEqual(history);
  });

  test("delete removes the shown snapshot and stays open on the first remaining one", async () => {
    const { app, onClose } = await open();
    fireEvent.click(screen.getByRole("button", { name: "Löschen" }));
    expect(app.current.currentProject!.history.map((s) => s.id)).toEqual(["gen_a"]);
    expect(app.current.currentProject!.updatedAt).toBe(200);
    expect(shownName()).toBe("Alpha");
    fireEvent.click(screen.getByRole("button", { name: "Löschen" }));
    expect(screen.getByText("Noch kein Verlauf vorhanden.")).toBeInTheDocument();
    expect(screen.queryByRole("combobox")).toBeNull();
    expect(screen.getAllByRole("button").map((b) => b.textContent)).toEqual(["✕", "Schließen"]);
    expect(onClose).not.toHaveBeenCalled();
  });

  test("the cross, the close button and the backdrop close it; a click inside does not", async () => {
    const { onClose } = await open();
    fireEvent.click(screen.getByRole("dialog"));
    fireEvent.click(screen.getByText("second prompt"));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTitle("Schließen"));
    fireEvent.click(screen.getByRole("button", { name: "Schließen" }));
    fireEvent.click(document.querySelector(".modal-overlay")!);
    expect(onClose).toHaveBeenCalledTimes(3);
  });

  test("shows nothing while closed", async () => {
    bridge.answer("list_projects", [project("proj_1", { history })]);
    const { view } = await renderApp(<HistoryModal open={false} onClose={() => {}} />);
    expect(view.container.querySelector(".modal-overlay")).toBeNull();
  });

  test("follows a change of the current generation while open", async () => {
    const { app } = await open();
    expect(shownName()).toBe("Beta");
    await act(async () => app.current.setCurrentGenerationId("gen_a"));
    expect(shownName()).toBe("Alpha");
  });

  test("a new current generation while open drops the choice made before and leaves the focus where it is", async () => {
    const { app } = await open({ currentGenerationId: "gen_a" });
    const select = screen.getByRole("combobox");
    select.focus();
    fireEvent.change(select, { target: { value: "gen_b" } });
    expect(shownName()).toBe("Beta");
    await act(async () => app.current.addGeneration(generation("gen_c")));
    expect(shownName()).toBe("Alpha");
    expect(screen.getByRole("combobox")).toBe(select);
    expect(document.activeElement).toBe(select);
  });
});
