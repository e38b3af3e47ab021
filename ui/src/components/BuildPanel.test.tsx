import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { useLayoutEffect, useState } from "react";
import { beforeEach, describe, expect, test } from "vitest";
import { BuildPanel, type BuildPanelProps } from "./BuildPanel";
import { AppProvider, useApp } from "../state/AppContext";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import type { BuildInfo, GeneratedFile } from "../types";

const files: GeneratedFile[] = [
  { path: "dist/index.html", content: "<h1>edited</h1>" },
  { path: "src/main.rs", content: "fn main() {}" },
];

function info(over: Partial<BuildInfo> = {}): BuildInfo {
  return {
    id: "build_1",
    projectName: "quillmere-project",
    appName: "Mein Tool",
    version: "1.0.0",
    status: "success",
    message: "Build erfolgreich",
    exePath: "/data/quillmere/builder-outputs/mein_tool/mein_tool",
    log: [],
    ...over,
  };
}

let setOpen: (open: boolean) => void;
let setInputs: (inputs: Partial<BuildPanelProps>) => void;

function Host({ initial }: { initial: Partial<BuildPanelProps> }) {
  const { ready } = useApp();
  const [open, setOpenState] = useState(initial.open ?? true);
  const [inputs, setInputsState] = useState<Partial<BuildPanelProps>>(initial);
  useLayoutEffect(() => {
    setOpen = setOpenState;
    setInputs = (next) => setInputsState((cur) => ({ ...cur, ...next }));
  }, []);
  if (!ready) return null;
  return (
    <BuildPanel
      open={open}
      appName={inputs.appName ?? "Mein Tool"}
      version={inputs.version ?? "1.0.0"}
      icon={inputs.icon ?? "🤖"}
      files={inputs.files ?? files}
      onClose={() => setOpenState(false)}
    />
  );
}

let bridge: FakeBridge;

async function renderPanel(initial: Partial<BuildPanelProps> = {}, language = "de") {
  bridge.answer("get_settings", {
    language,
    theme: "dark",
    apiKey: "",
    model: "openai-fast",
    imageModel: "flux",
    temperature: 0.7,
    maxTokens: 1500,
  });
  render(
    <AppProvider>
      <Host initial={initial} />
    </AppProvider>,
  );
  if (initial.open === false) {
    await waitFor(() => expect(bridge.callsOf("list_builds")).toHaveLength(1));
  } else {
    await screen.findByRole("heading", { name: /App-EXE bauen|Build App EXE/ });
    await waitFor(() => expect(bridge.listenerCount("build-log")).toBe(1));
  }
}

const logBox = () => document.querySelector(".build-log") as HTMLElement;
const startButton = () => screen.getByRole("button", { name: "EXE-Build starten" });
const emit = (event: string, payload: unknown) => act(() => bridge.emit(event, payload));

beforeEach(() => {
  bridge = installFakeBridge();
});

describe("opening and closing", () => {
  test("closed, the panel shows nothing and listens to nothing", async () => {
    await renderPanel({ open: false });
    expect(document.querySelector(".build-panel")).toBeNull();
    expect(bridge.listenerCount("build-log")).toBe(0);
    expect(bridge.listenerCount("build-done")).toBe(0);
  });

  test("open and idle: one subscription to each event, the hint, the start button and the loading text", async () => {
    await renderPanel();
    expect(bridge.listenerCount("build-log")).toBe(1);
    expect(bridge.listenerCount("build-done")).toBe(1);
    expect(screen.getByText("Erstellt eine echte Windows-EXE aus deinem generierten Tool.")).toBeInTheDocument();
    expect(startButton()).toHaveClass("btn", "btn-primary");
    expect(logBox()).toHaveTextContent("Wird geladen...");
  });

  test("closing ends both subscriptions, drops later events and resets everything", async () => {
    await renderPanel();
    bridge.answer(
      "start_build",
      info({ status: "failed", message: "Build fehlgeschlagen – siehe Log", exePath: null }),
    );
    fireEvent.click(startButton());
    await screen.findByText("Build fehlgeschlagen – siehe Log");
    emit("build-log", { line: "error: x" });
    fireEvent.click(screen.getByTitle("Abbrechen"));
    expect(document.querySelector(".build-panel")).toBeNull();
    expect(bridge.listenerCount("build-log")).toBe(0);
    expect(bridge.listenerCount("build-done")).toBe(0);

    act(() => setOpen(true));
    await waitFor(() => expect(bridge.listenerCount("build-log")).toBe(1));
    expect(bridge.listenerCount("build-done")).toBe(1);
    expect(screen.queryByText("Build fehlgeschlagen – siehe Log")).toBeNull();
    expect(screen.queryByText("Build fehlgeschlagen.")).toBeNull();
    expect(screen.getByText("Erstellt eine echte Windows-EXE aus deinem generierten Tool.")).toBeInTheDocument();
    expect(logBox()).toHaveTextContent("Wird geladen...");
  });

  test("a subscription that completes only after the closing is ended at once", async () => {
    const pending: { resolve: (end: () => void) => void; ended: boolean }[] = [];
    bridge.listen = () =>
      new Promise<() => void>((resolve) => {
        const entry = { resolve, ended: false };
        pending.push(entry);
      });
    await renderPanel({ open: false });
    act(() => setOpen(true));
    await waitFor(() => expect(pending.length).toBeGreaterThanOrEqual(2));
    act(() => setOpen(false));
    for (const p of pending) p.resolve(() => (p.ended = true));
    await waitFor(() => expect(pending.every((p) => p.ended)).toBe(true));
  });

  test("a build answered after the closing shows at the next opening, with an empty log", async () => {
    await renderPanel();
    const release = bridge.hold("start_build");
    fireEvent.click(startButton());
    emit("build-log", { line: "Compiling" });
    act(() => setOpen(false));
    await act(async () => release(info()));
    act(() => setOpen(true));
    expect(screen.getByText("Build erfolgreich")).toBeInTheDocument();
    expect(screen.getByText("Build erfolgreich! Die EXE liegt im Build-Ordner.")).toBeInTheDocument();
    expect(logBox()).toHaveTextContent("Wird geladen...");
  });

  test("reopened while a build runs: idle with the start button, and that build's later events arrive", async () => {
    await renderPanel();
    bridge.hold("start_build");
    fireEvent.click(startButton());
    act(() => setOpen(false));
    act(() => setOpen(true));
    await waitFor(() => expect(bridge.listenerCount("build-log")).toBe(1));
    expect(startButton()).toBeInTheDocument();
    emit("build-log", { line: "Finished" });
    emit("build-done", info());
    expect(logBox()).toHaveTextContent("Finished");
    expect(screen.getByText("EXE-Pfad: /data/quillmere/builder-outputs/mein_tool/mein_tool")).toBeInTheDocument();
  });
});

describe("a build", () => {
  test("sends the inputs as they stand, in order, with the constant project name", async () => {
    await renderPanel({ appName: "Mein Tool", version: " 2.0 ", icon: "🧮", files });
    act(() => setInputs({ appName: "Anderes Projekt", files: [] }));
    bridge.hold("start_build");
    fireEvent.click(startButton());
    expect(JSON.stringify(bridge.callsOf("start_build")[0].args)).toBe(
      JSON.stringify({
        build: {
          projectName: "quillmere-project",
          appName: "Anderes Projekt",
          version: " 2.0 ",
          icon: "🧮",
          files: [],
        },
      }),
    );
  });

  test("running, then lines in order of arrival, then success with its path", async () => {
    await renderPanel();
    const release = bridge.hold("start_build");
    fireEvent.click(startButton());
    expect(screen.getByText("Build läuft...")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Stopp" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "EXE-Build starten" })).toBeNull();
    expect(screen.queryByText("Erstellt eine echte Windows-EXE aus deinem generierten Tool.")).toBeNull();
    emit("build-log", { line: "   Compiling mein_tool v1.0.0" });
    emit("build-log", { line: "    Finished `release`" });
    expect(logBox().textContent).toBe("   Compiling mein_tool v1.0.0\n    Finished `release`");
    await act(async () => release(info()));
    const texts = [...document.querySelectorAll(".build-panel p")].map((p) => p.textContent);
    expect(texts).toEqual([
      "Build erfolgreich",
      "Build erfolgreich! Die EXE liegt im Build-Ordner.",
      "EXE-Pfad: /data/quillmere/builder-outputs/mein_tool/mein_tool",
    ]);
    expect(startButton()).toBeInTheDocument();
  });

  test.each<[string, Partial<BuildInfo>, string[]]>([
    [
      "failed",
      { status: "failed", message: "Build fehlgeschlagen – siehe Log", exePath: null },
      ["Build fehlgeschlagen – siehe Log", "Build fehlgeschlagen."],
    ],
    ["canceled", { status: "canceled", message: "Build abgebrochen", exePath: null }, ["Build abgebrochen"]],
  ])("a %s build shows only its lines and the start button", async (_name, over, lines) => {
    await renderPanel();
    bridge.answer("start_build", info(over));
    fireEvent.click(startButton());
    await screen.findByText(lines[0]);
    expect([...document.querySelectorAll(".build-panel p")].map((p) => p.textContent)).toEqual(lines);
    expect(startButton()).toBeInTheDocument();
  });

  test("stop asks for a cancel and changes nothing else, also when the cancel is refused", async () => {
    await renderPanel();
    const release = bridge.hold("start_build");
    fireEvent.click(startButton());
    emit("build-log", { line: "Building [1/300]" });
    bridge.fail("cancel_build", "nope");
    fireEvent.click(screen.getByRole("button", { name: "Stopp" }));
    await waitFor(() => expect(bridge.callsOf("cancel_build")).toHaveLength(1));
    expect(screen.getByText("Build läuft...")).toBeInTheDocument();
    expect(logBox()).toHaveTextContent("Building [1/300]");
    await act(async () => release(info({ status: "canceled", message: "Build abgebrochen", exePath: null })));
    expect(screen.getByText("Build abgebrochen")).toBeInTheDocument();
  });

  test("a refused start shows the refusal as a failed build instead of running forever", async () => {
    await renderPanel();
    bridge.fail("start_build", "Buildtask konnte nicht gestartet werden: thread failed");
    fireEvent.click(startButton());
    await screen.findByText("Buildtask konnte nicht gestartet werden: thread failed");
    expect(screen.getByText("Build fehlgeschlagen.")).toBeInTheDocument();
    expect(screen.queryByText("Build läuft...")).toBeNull();
    expect(startButton()).toBeInTheDocument();
  });

  test("an empty build-done leaves no status line and no message until the answer", async () => {
    await renderPanel();
    const release = bridge.hold("start_build");
    fireEvent.click(startButton());
    emit("build-done", {});
    expect(document.querySelectorAll(".build-panel p")).toHaveLength(0);
    await act(async () => release(info()));
    expect(screen.getByText("Build erfolgreich")).toBeInTheDocument();
  });

  test("a new start clears the previous log, message and path", async () => {
    await renderPanel();
    bridge.answer("start_build", info());
    fireEvent.click(startButton());
    emit("build-log", { line: "old line" });
    await screen.findByText(/EXE-Pfad/);
    bridge.hold("start_build");
    fireEvent.click(startButton());
    expect(logBox()).toHaveTextContent("Wird geladen...");
    expect(screen.queryByText(/EXE-Pfad/)).toBeNull();
    expect(screen.queryByText("Build erfolgreich")).toBeNull();
  });

  test("English texts", async () => {
    await renderPanel({}, "en");
    expect(logBox()).toHaveTextContent("Loading...");
    bridge.answer("start_build", info({ exePath: "/x/tool" }));
    fireEvent.click(screen.getByRole("button", { name: "Start EXE Build" }));
    expect(await screen.findByText("EXE Path: /x/tool")).toBeInTheDocument();
    expect(screen.getByText("Build successful! The EXE is in the build folder.")).toBeInTheDocument();
  });
});
