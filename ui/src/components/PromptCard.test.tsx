import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, test, vi } from "vitest";
import { PromptCard } from "./PromptCard";
import { useApp } from "../state/AppContext";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { renderApp, type AppHandle } from "../test/renderApp";
import type { AppSettings, Generation, Project } from "../types";

const baseSettings: AppSettings = {
  language: "de",
  theme: "dark",
  apiKey: "",
  model: "openai-fast",
  imageModel: "flux",
  temperature: 0.7,
  maxTokens: 1500,
};

function project(id: string, generations: Generation[] = []): Project {
  return {
    id,
    name: id,
    description: "",
    appName: "",
    version: "1.0.0",
    icon: "🤖",
    createdAt: 1,
    updatedAt: 1,
    history: [],
    currentGenerationId: generations[0]?.id ?? null,
    generations,
  };
}

function generation(over: Partial<Generation> = {}): Generation {
  return {
    id: "gen_new",
    prompt: "p",
    promptType: "auto",
    params: { model: "openai-fast", temperature: 0.7, maxTokens: 1500, seed: 1 },
    files: [{ path: "dist/index.html", content: "<h1>x</h1>" }],
    createdAt: 5,
    status: "success",
    error: null,
    ...over,
  };
}

let app: AppHandle;
function CardOfOpenProject() {
  const { ready, currentProject } = useApp();
  return ready && currentProject ? <PromptCard /> : null;
}

let bridge: FakeBridge;

async function renderCard(settings: Partial<AppSettings> = {}, projects = [project("proj_a"), project("proj_b")]) {
  bridge.answer("get_settings", { ...baseSettings, ...settings });
  bridge.answer("list_projects", projects);
  ({ app } = await renderApp(<CardOfOpenProject />));
  await screen.findByPlaceholderText(/Beschreibe|Describe/);
}

const description = () => screen.getByPlaceholderText(/Beschreibe|Describe/) as HTMLTextAreaElement;
const sendButton = () => screen.getByTitle(/^(Generieren|Generate)$/) as HTMLButtonElement;
const pictureButton = () => screen.getByRole("button", { name: /🎨/ }) as HTMLButtonElement;
const field = (label: RegExp) => screen.getByLabelText(label) as HTMLInputElement;
const projectById = (id: string) => app.current.projects.find((p) => p.id === id)!;

function type(text: string) {
  fireEvent.change(description(), { target: { value: text } });
}

beforeEach(() => {
  bridge = installFakeBridge();
});

describe("the guard", () => {
  test.each(["", "   ", "\n\t  "])("a description of %j sends nothing", async (text) => {
    await renderCard();
    type(text);
    expect(sendButton()).toBeDisabled();
    expect(pictureButton()).toBeDisabled();
    fireEvent.click(sendButton());
    fireEvent.click(pictureButton());
    expect(bridge.callsOf("generate")).toHaveLength(0);
    expect(bridge.callsOf("generate_image")).toHaveLength(0);
  });

  test("the description stays editable and both buttons wait while a request runs", async () => {
    await renderCard();
    const release = bridge.hold("generate");
    type("Ein Zähler");
    fireEvent.click(sendButton());
    expect(sendButton()).toBeDisabled();
    expect(sendButton()).toHaveTextContent("…");
    expect(pictureButton()).toBeDisabled();
    expect(screen.getByText("KI wird dein Tool erstellen...")).toBeInTheDocument();
    expect(description()).not.toBeDisabled();
    type("Ein Zähler mit Reset");
    fireEvent.click(sendButton());
    expect(bridge.callsOf("generate")).toHaveLength(1);
    await act(async () => release(generation()));
    expect(sendButton()).toHaveTextContent("➤");
    expect(screen.queryByText("KI wird dein Tool erstellen...")).toBeNull();
    expect(description().value).toBe("Ein Zähler mit Reset");
  });
});

describe("the generate request", () => {
  test("carries the trimmed description, the type and the four parameters in order", async () => {
    vi.spyOn(Math, "random").mockReturnValue(0.42195);
    await renderCard({ temperature: 1.1, maxTokens: 640 });
    type("  Ein Zähler\n ");
    fireEvent.click(screen.getByRole("button", { name: "Web-App" }));
    bridge.answer("generate", generation());
    fireEvent.click(sendButton());
    await waitFor(() => expect(bridge.callsOf("generate")).toHaveLength(1));
    const sent = bridge.callsOf("generate")[0].args;
    // Compared as text so that the key order counts as well.
    expect(JSON.stringify(sent)).toBe(
      JSON.stringify({
        request: {
          prompt: "Ein Zähler",
          promptType: "web_app",
          generationParams: { model: "openai-fast", temperature: 1.1, maxTokens: 640, seed: 4219 },
        },
      }),
    );
  });

  test.each([
    ["an empty model starts with openai-fast", "", "openai-fast"],
    ["an unknown model is sent unchanged", "my-own-model", "my-own-model"],
  ])("%s", async (_name, stored, sent) => {
    await renderCard({ model: stored });
    type("x");
    bridge.answer("generate", generation());
    fireEvent.click(sendButton());
    await waitFor(() => expect(bridge.callsOf("generate")).toHaveLength(1));
    expect(bridge.callsOf("generate")[0].args).toMatchObject({
      request: { generationParams: { model: sent } },
    });
  });

  test.each([
    [0, "0"],
    [0.99999, "9999"],
  ])("a random %d gives the seed %s", async (r, seed) => {
    vi.spyOn(Math, "random").mockReturnValue(r);
    await renderCard();
    expect(field(/^Seed$/).value).toBe(seed);
  });
});

describe("the answer", () => {
  test("with files: added to the open project and made current, no error line", async () => {
    await renderCard({}, [project("proj_a", [generation({ id: "gen_old" })])]);
    type("x");
    bridge.answer("generate", generation({ id: "gen_1" }));
    fireEvent.click(sendButton());
    await waitFor(() => expect(projectById("proj_a").currentGenerationId).toBe("gen_1"));
    expect(projectById("proj_a").generations.map((g) => g.id)).toEqual(["gen_1", "gen_old"]);
    expect(screen.queryByText("Die KI-Generierung ist fehlgeschlagen.")).toBeNull();
  });

  test.each<[string, string, Partial<Generation>, string]>([
    [
      "its German error",
      "de",
      { status: "failed", files: [], error: "Die KI hat keine nutzbaren Dateien zurückgegeben." },
      "Die KI hat keine nutzbaren Dateien zurückgegeben.",
    ],
    [
      "the generic text for a null error",
      "de",
      { status: "failed", files: [], error: null },
      "Die KI-Generierung ist fehlgeschlagen.",
    ],
    [
      "the generic text for an empty error",
      "en",
      { status: "failed", files: [], error: "" },
      "The AI generation failed.",
    ],
    [
      "the generic text when files are missing",
      "de",
      { status: "success", files: undefined as never },
      "Die KI-Generierung ist fehlgeschlagen.",
    ],
  ])("without files: still added and current, the line shows %s", async (_name, language, over, line) => {
    await renderCard({ language });
    type("x");
    bridge.answer("generate", generation({ id: "gen_failed", ...over }));
    fireEvent.click(sendButton());
    expect(await screen.findByText(line)).toBeInTheDocument();
    expect(projectById("proj_a").generations[0].id).toBe("gen_failed");
    expect(projectById("proj_a").currentGenerationId).toBe("gen_failed");
  });

  test.each<[string, unknown, string]>([
    [
      "a rejection text as it comes",
      "KI-Request fehlgeschlagen: Connection refused",
      "KI-Request fehlgeschlagen: Connection refused",
    ],
    [
      "an error object's message",
      new Error("invalid type: floating point `1.5`, expected u32"),
      "invalid type: floating point `1.5`, expected u32",
    ],
    ["the generic text for anything else", { code: 7 }, "Die KI-Generierung ist fehlgeschlagen."],
  ])("a failed command adds nothing and shows %s", async (_name, reason, line) => {
    await renderCard();
    type("x");
    bridge.answer("generate", () => Promise.reject(reason));
    fireEvent.click(sendButton());
    expect(await screen.findByText(line)).toBeInTheDocument();
    expect(projectById("proj_a").generations).toEqual([]);
    expect(sendButton()).not.toBeDisabled();
  });

  test("the error line stays until the next request starts", async () => {
    await renderCard();
    type("x");
    bridge.fail("generate", "Fehler eins");
    fireEvent.click(sendButton());
    await screen.findByText("Fehler eins");
    type("y");
    fireEvent.click(screen.getByRole("button", { name: "Desktop-Tool" }));
    expect(screen.getByText("Fehler eins")).toBeInTheDocument();
    const release = bridge.hold("generate");
    fireEvent.click(sendButton());
    expect(screen.queryByText("Fehler eins")).toBeNull();
    await act(async () => release(generation()));
  });

  test("goes to the project that was open when it was sent", async () => {
    await renderCard();
    const release = bridge.hold("generate");
    type("x");
    fireEvent.click(sendButton());
    await act(async () => {
      await app.current.openProject("proj_b");
    });
    expect(app.current.currentProject?.id).toBe("proj_b");
    await act(async () => release(generation({ id: "gen_late" })));
    expect(projectById("proj_a").generations.map((g) => g.id)).toEqual(["gen_late"]);
    expect(projectById("proj_a").currentGenerationId).toBe("gen_late");
    expect(projectById("proj_b").generations).toEqual([]);
    expect(app.current.generating).toBe(false);
  });
});

describe("the picture", () => {
  test("asks with the trimmed description and the card's model, shows it, and keeps it on a failure", async () => {
    await renderCard({ model: "openai" });
    type("  Ein Logo ");
    bridge.answer("generate_image", "AAAA");
    fireEvent.click(pictureButton());
    const img = (await screen.findByAltText("Bildvorschau")) as HTMLImageElement;
    expect(img.src).toBe("data:image/png;base64,AAAA");
    expect(JSON.stringify(bridge.callsOf("generate_image")[0].args)).toBe(
      JSON.stringify({ request: { prompt: "Ein Logo", model: "openai", width: 1024, height: 1024 } }),
    );

    bridge.answer("generate_image", "BBBB");
    fireEvent.click(pictureButton());
    await waitFor(() => expect(img.src).toBe("data:image/png;base64,BBBB"));

    bridge.fail("generate_image", "Bild-Generierung fehlgeschlagen: HTTP 500");
    fireEvent.click(pictureButton());
    expect(await screen.findByText("Die KI-Generierung ist fehlgeschlagen.")).toBeInTheDocument();
    expect(screen.queryByText(/Bild-Generierung/)).toBeNull();
    expect(screen.getByAltText("Bildvorschau")).toHaveAttribute("src", "data:image/png;base64,BBBB");
    expect(app.current.currentProject?.generations).toEqual([]);
  });
});

describe("the parameter inputs", () => {
  test.each<[RegExp, string, string, number, Partial<AppSettings>]>([
    [/^Temperatur$/, "temperature", "", 0, { temperature: 0 }],
    [/^Temperatur$/, "temperature", "3", 3, { temperature: 3 }],
    [/^Max\. Tokens$/, "maxTokens", "", 0, { maxTokens: 0 }],
    [/^Max\. Tokens$/, "maxTokens", "64.5", 64.5, { maxTokens: 64.5 }],
    [/^Seed$/, "seed", "-1", -1, {}],
    [/^Seed$/, "seed", "", 0, {}],
  ])("%s set to %j sends %j", async (label, key, text, value, patch) => {
    await renderCard();
    fireEvent.change(field(label), { target: { value: text } });
    expect(app.current.settings).toEqual({ ...baseSettings, ...patch });
    type("x");
    bridge.answer("generate", generation());
    fireEvent.click(sendButton());
    await waitFor(() => expect(bridge.callsOf("generate")).toHaveLength(1));
    const params = (bridge.callsOf("generate")[0].args.request as { generationParams: Record<string, number> })
      .generationParams;
    expect(params[key]).toBe(value);
  });

  test("choosing a model changes the request and the stored default", async () => {
    await renderCard();
    const select = field(/^Modell$/) as unknown as HTMLSelectElement;
    expect([...select.options].map((o) => [o.value, o.text])).toEqual([
      ["openai-fast", "GPT-6 Luna – kostenlos (Pollinations)"],
      ["openai", "GPT-6 Luna – Alias (Pollinations)"],
    ]);
    fireEvent.change(select, { target: { value: "openai" } });
    expect(app.current.settings.model).toBe("openai");
    type("x");
    bridge.answer("generate", generation());
    fireEvent.click(sendButton());
    await waitFor(() => expect(bridge.callsOf("generate")).toHaveLength(1));
    expect(bridge.callsOf("generate")[0].args).toMatchObject({ request: { generationParams: { model: "openai" } } });
  });

  test("later settings changes do not reach the card", async () => {
    await renderCard();
    act(() => app.current.updateSettings({ temperature: 1.9, model: "openai" }));
    expect(field(/^Temperatur$/).value).toBe("0.7");
    expect((field(/^Modell$/) as unknown as HTMLSelectElement).value).toBe("openai-fast");
  });
});

describe("the type pills and the hint", () => {
  test.each([
    ["de", "Web-App", "Web-App"],
    ["en", "Web App", "Web App"],
    ["de", "Browser-Erweiterung", "Browser-Erweiterung"],
  ])("in %s, choosing %s shows the hint %s", async (language, pill, hint) => {
    await renderCard({ language });
    fireEvent.click(screen.getByRole("button", { name: pill }));
    expect(screen.getByRole("button", { name: pill })).toHaveClass("pill", "active");
    // The label itself and the hint line under the card.
    expect(screen.getAllByText(hint)).toHaveLength(2);
  });

  test("auto shows no hint", async () => {
    await renderCard();
    expect(screen.getAllByText("Auto")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Auto" })).toHaveClass("active");
  });
});

describe("speech input", () => {
  type Fake = {
    lang: string;
    started: boolean;
    stopThrows: boolean;
    onresult: ((e: unknown) => void) | null;
    onend: (() => void) | null;
    onerror: (() => void) | null;
    stop(): void;
  };
  let made: Fake[];
  let refuseStart = false;

  function offerRecognition(name: "SpeechRecognition" | "webkitSpeechRecognition") {
    made = [];
    class FakeRecognition {
      lang = "";
      started = false;
      stopThrows = false;
      onresult = null;
      onend = null;
      onerror = null;
      constructor() {
        made.push(this as unknown as Fake);
      }
      start() {
        if (refuseStart) throw new Error("not allowed");
        this.started = true;
      }
      stop() {
        if (this.stopThrows) throw new Error("not running");
      }
    }
    (window as unknown as Record<string, unknown>)[name] = FakeRecognition;
    return () => delete (window as unknown as Record<string, unknown>)[name];
  }

  const mic = () => screen.getByTitle("Spracheingabe");
  const results = (...words: (string | undefined)[]) => ({
    results: words.map((w) => [w === undefined ? {} : { transcript: w }]),
  });

  test("without a recognizer the line shows the generic text", async () => {
    await renderCard();
    fireEvent.click(mic());
    expect(screen.getByText("Die KI-Generierung ist fehlgeschlagen.")).toBeInTheDocument();
  });

  test("a recognizer that refuses to start stays off and shows the generic text", async () => {
    const remove = offerRecognition("webkitSpeechRecognition");
    refuseStart = true;
    try {
      await renderCard();
      fireEvent.click(mic());
      expect(mic()).toHaveTextContent("🎙");
      expect(screen.getByText("Die KI-Generierung ist fehlgeschlagen.")).toBeInTheDocument();
    } finally {
      refuseStart = false;
      remove();
    }
  });

  test("heard words fill an empty description, then follow after one blank", async () => {
    const remove = offerRecognition("webkitSpeechRecognition");
    try {
      await renderCard();
      fireEvent.click(mic());
      expect(made).toHaveLength(1);
      expect(made[0]).toMatchObject({ lang: "de-DE", started: true });
      expect(mic()).toHaveTextContent("⏹");
      act(() => made[0].onresult!(results("Ein ", undefined, "Zähler")));
      expect(description().value).toBe("Ein Zähler");
      act(() => made[0].onresult!(results("mit Reset")));
      expect(description().value).toBe("Ein Zähler mit Reset");
      act(() => made[0].onend!());
      expect(mic()).toHaveTextContent("🎙");
    } finally {
      remove();
    }
  });

  test("English asks for en-US; an error ends listening without a line; a failing stop clears at once", async () => {
    const remove = offerRecognition("SpeechRecognition");
    try {
      await renderCard({ language: "en" });
      fireEvent.click(screen.getByTitle("Voice input"));
      expect(made[0].lang).toBe("en-US");
      act(() => made[0].onerror!());
      expect(screen.getByTitle("Voice input")).toHaveTextContent("🎙");
      expect(screen.queryByText("The AI generation failed.")).toBeNull();

      fireEvent.click(screen.getByTitle("Voice input"));
      made[1].stopThrows = true;
      fireEvent.click(screen.getByTitle("Voice input"));
      expect(screen.getByTitle("Voice input")).toHaveTextContent("🎙");
    } finally {
      remove();
    }
  });
});

describe("attachments", () => {
  test("names are listed once each in the order chosen, removable, and never sent", async () => {
    await renderCard();
    const chooser = document.querySelector("section.prompt-card input[type=file]") as HTMLInputElement;
    const choose = (...names: string[]) =>
      fireEvent.change(chooser, { target: { files: names.map((n) => new File(["x"], n)) } });
    choose("notes.txt", "logo.png");
    choose("notes.txt", "data.csv");
    const pills = () => screen.queryAllByText(/^📎 /).map((el) => el.textContent);
    expect(pills()).toEqual(["📎 notes.txt×", "📎 logo.png×", "📎 data.csv×"]);
    fireEvent.click(screen.getByText(/^📎 logo\.png/).querySelector("button")!);
    expect(pills()).toEqual(["📎 notes.txt×", "📎 data.csv×"]);

    type("x");
    bridge.answer("generate", generation());
    fireEvent.click(sendButton());
    await waitFor(() => expect(bridge.callsOf("generate")).toHaveLength(1));
    expect(JSON.stringify(bridge.callsOf("generate")[0].args)).not.toContain("notes.txt");
  });
});
