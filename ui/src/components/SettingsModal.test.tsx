import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { useLayoutEffect, useState } from "react";
import { beforeEach, describe, expect, test } from "vitest";
import { SettingsModal } from "./SettingsModal";
import { useApp } from "../state/AppContext";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { renderApp, type AppHandle } from "../test/renderApp";
import type { AppSettings } from "../types";

const stored: AppSettings = {
  language: "de",
  theme: "dark",
  apiKey: "sk-stored",
  model: "openai-fast",
  imageModel: "flux",
  temperature: 0.7,
  maxTokens: 1500,
};

let app: AppHandle;
let setOpen: (open: boolean) => void;

function Host() {
  const { ready } = useApp();
  const [open, setOpenState] = useState(true);
  useLayoutEffect(() => {
    setOpen = setOpenState;
  }, []);
  if (!ready) return null;
  return <SettingsModal open={open} onClose={() => setOpenState(false)} />;
}

let bridge: FakeBridge;

async function renderDialog(settings: Partial<AppSettings> = {}) {
  bridge.answer("get_settings", { ...stored, ...settings });
  ({ app } = await renderApp(<Host />));
  await screen.findByRole("dialog");
  // The opening's effects have run before anything is typed, as they have long before a
  // person types; on a busy machine they can otherwise land after the first keystroke.
  await act(async () => {});
}

const keyField = () => screen.getByLabelText(/^(API-Schlüssel|API key)$/) as HTMLInputElement;
const save = () => fireEvent.click(screen.getByRole("button", { name: /^(Speichern|Save)$/ }));
const dialogShown = () => screen.queryByRole("dialog") !== null;

beforeEach(() => {
  bridge = installFakeBridge();
});

describe("the API key draft", () => {
  test("opens with the stored key, masked", async () => {
    await renderDialog();
    expect(keyField().type).toBe("password");
    expect(keyField().value).toBe("sk-stored");
  });

  test.each<[string, () => void]>([
    ["the close button", () => fireEvent.click(screen.getByRole("button", { name: "Schließen" }))],
    ["the ✕ button", () => fireEvent.click(screen.getByTitle("Schließen"))],
    ["a click beside the dialog", () => fireEvent.click(document.querySelector(".modal-overlay")!)],
  ])("a key typed and left by %s is not taken", async (_name, leave) => {
    await renderDialog();
    fireEvent.change(keyField(), { target: { value: "sk-typed" } });
    leave();
    expect(dialogShown()).toBe(false);
    expect(app.current.settings.apiKey).toBe("sk-stored");
    act(() => setOpen(true));
    expect(keyField().value).toBe("sk-stored");
    expect(bridge.callsOf("save_settings")).toHaveLength(0);
  });

  test("a click inside the dialog does not close it", async () => {
    await renderDialog();
    fireEvent.click(screen.getByRole("dialog"));
    fireEvent.click(keyField());
    expect(dialogShown()).toBe(true);
  });
});

describe("Save", () => {
  test("stores the whole record at once with the page's language and theme and the typed key", async () => {
    await renderDialog({ language: "", theme: "" });
    fireEvent.change(keyField(), { target: { value: " sk-new " } });
    const button = screen.getByRole("button", { name: "Speichern" });
    button.focus();
    save();
    expect(await screen.findByText("Einstellungen gespeichert.")).toBeInTheDocument();
    const sent = bridge.callsOf("save_settings");
    expect(sent).toHaveLength(1);
    expect(JSON.stringify(sent[0].args)).toBe(
      JSON.stringify({
        settings: {
          language: "de",
          theme: "dark",
          apiKey: " sk-new ",
          model: "openai-fast",
          imageModel: "flux",
          temperature: 0.7,
          maxTokens: 1500,
        },
      }),
    );
    expect(app.current.settings.apiKey).toBe(" sk-new ");
    expect(keyField().value).toBe(" sk-new ");
    // the stored key changed under the open dialog, which keeps its elements and the focus
    expect(screen.getByRole("button", { name: "Speichern" })).toBe(button);
    expect(document.activeElement).toBe(button);
  });

  test("without any change still stores at once; an empty key is stored empty", async () => {
    await renderDialog();
    save();
    await screen.findByText("Einstellungen gespeichert.");
    fireEvent.change(keyField(), { target: { value: "" } });
    save();
    await waitFor(() => expect(bridge.callsOf("save_settings")).toHaveLength(2));
    expect(bridge.callsOf("save_settings")[1].args).toMatchObject({ settings: { apiKey: "" } });
  });

  test("typing after a Save hides the notice, and so does the next opening", async () => {
    await renderDialog();
    save();
    await screen.findByText("Einstellungen gespeichert.");
    fireEvent.change(keyField(), { target: { value: "sk-x" } });
    expect(screen.queryByText("Einstellungen gespeichert.")).toBeNull();
    save();
    await screen.findByText("Einstellungen gespeichert.");
    act(() => setOpen(false));
    act(() => setOpen(true));
    expect(screen.queryByText("Einstellungen gespeichert.")).toBeNull();
  });

  test("a refused store shows the refusal instead of the notice", async () => {
    await renderDialog();
    bridge.fail("save_settings", "DPAPI-Verschlüsselung fehlgeschlagen: Schlüsseldatei nicht lesbar");
    fireEvent.change(keyField(), { target: { value: "sk-new" } });
    save();
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "DPAPI-Verschlüsselung fehlgeschlagen: Schlüsseldatei nicht lesbar",
    );
    expect(screen.queryByText("Einstellungen gespeichert.")).toBeNull();
  });

  test("after a failed start load, Save changes the page's settings but stores nothing and claims nothing", async () => {
    bridge.fail("list_projects", "kaputt");
    await renderDialog();
    expect(keyField().value).toBe("");
    fireEvent.change(keyField(), { target: { value: "sk-new" } });
    save();
    await waitFor(() => expect(app.current.settings.apiKey).toBe("sk-new"));
    await act(async () => {});
    expect(bridge.callsOf("save_settings")).toHaveLength(0);
    expect(screen.queryByText("Einstellungen gespeichert.")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("fields that act at once", () => {
  test.each<[RegExp, string, Partial<AppSettings>]>([
    [/^Temperatur$/, "", { temperature: 0 }],
    [/^Temperatur$/, "3", { temperature: 3 }],
    [/^Max\. Tokens$/, "", { maxTokens: 0 }],
    [/^Max\. Tokens$/, "100.5", { maxTokens: 100.5 }],
  ])("%s typed as %j", async (label, text, patch) => {
    await renderDialog();
    fireEvent.change(screen.getByLabelText(label), { target: { value: text } });
    expect(app.current.settings).toEqual({ ...stored, ...patch });
  });

  test("the model choice goes into the settings; an unknown stored model stays until then", async () => {
    await renderDialog({ model: "legacy-model" });
    expect(app.current.settings.model).toBe("legacy-model");
    fireEvent.change(screen.getByLabelText("Textmodell"), { target: { value: "openai" } });
    expect(app.current.settings.model).toBe("openai");
  });

  test("English turns the dialog's own texts at once; the theme choice reaches the page", async () => {
    await renderDialog();
    fireEvent.change(screen.getByLabelText("Sprache"), { target: { value: "en" } });
    expect(screen.getByRole("heading", { name: "Settings" })).toBeInTheDocument();
    expect(screen.getByPlaceholderText("Optional - for advanced models and image generation")).toBeInTheDocument();
    expect(document.documentElement.lang).toBe("en");
    fireEvent.change(screen.getByLabelText("Theme"), { target: { value: "light" } });
    expect(document.documentElement.dataset.theme).toBe("light");
    expect(app.current.settings).toMatchObject({ language: "en", theme: "light", apiKey: "sk-stored" });
  });

  test("a key that changes in the settings while open replaces the draft and hides the notice", async () => {
    await renderDialog();
    fireEvent.change(keyField(), { target: { value: "sk-typed" } });
    act(() => app.current.updateSettings({ apiKey: "sk-elsewhere" }));
    expect(keyField().value).toBe("sk-elsewhere");
    save();
    await screen.findByText("Einstellungen gespeichert.");
    act(() => app.current.updateSettings({ apiKey: "sk-elsewhere-again" }));
    expect(keyField().value).toBe("sk-elsewhere-again");
    expect(screen.queryByText("Einstellungen gespeichert.")).toBeNull();
  });
});
