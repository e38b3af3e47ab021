import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { StrictMode } from "react";
import { beforeEach, describe, expect, test } from "vitest";
import { AppShell } from "./AppShell";
import { AppRoot } from "./AppRoot";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { flush, renderApp } from "../test/renderApp";
import { project } from "../test/records";

let bridge: FakeBridge;

beforeEach(() => {
  bridge = installFakeBridge();
  document.documentElement.removeAttribute("data-theme");
});

describe("AppShell", () => {
  test("shows only the empty grid while the start load runs", async () => {
    const release = bridge.hold("list_builds");
    const { view } = await renderApp(<AppShell />);
    const shell = view.container.querySelector(".app-shell");
    expect(shell).not.toBeNull();
    expect(shell).toBeEmptyDOMElement();
    release();
    await flush();
    expect(screen.getByRole("banner")).toHaveClass("topbar");
  });

  test("without an open project the main area shows the heading and the subtitle", async () => {
    await renderApp(<AppShell />);
    const main = screen.getByRole("main");
    expect(main).toHaveClass("main");
    expect(screen.getByRole("heading", { level: 1, name: "Projekte" })).toBeInTheDocument();
    expect(main.querySelector("p.muted")).toHaveTextContent("Quillmere");
    expect(screen.getByRole("banner").querySelector(".logo")).toHaveTextContent("Q");
  });

  test("an open project replaces the heading", async () => {
    bridge.answer("list_projects", [project("proj_a")]);
    await renderApp(<AppShell />);
    expect(screen.queryByRole("heading", { level: 1, name: "Projekte" })).toBeNull();
  });

  test("the language select switches every text at once", async () => {
    const { app } = await renderApp(<AppShell />);
    const [language] = screen.getAllByRole("combobox");
    expect(language).toHaveValue("de");
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual([
      "Deutsch",
      "English",
      "Dunkel",
      "Hell",
      "System",
    ]);
    await userEvent.selectOptions(language, "en");
    expect(app.current.language).toBe("en");
    expect(app.current.settings.language).toBe("en");
    expect(document.documentElement.lang).toBe("en");
    expect(screen.getByRole("heading", { level: 1, name: "Projects" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "+New Project" })).toBeInTheDocument();
    expect(screen.getByText("Theme")).toBeInTheDocument();
  });

  test("the theme select sets the theme and the palette attribute", async () => {
    const { app } = await renderApp(<AppShell />);
    const theme = screen.getAllByRole("combobox")[1];
    await userEvent.selectOptions(theme, "light");
    expect(app.current.theme).toBe("light");
    expect(app.current.settings.theme).toBe("light");
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
  });
});

test("AppRoot in strict mode loads once and shows the shell", async () => {
  render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
  await flush();
  expect(bridge.calls.map((c) => c.name)).toEqual(["get_settings", "list_projects", "list_builds"]);
  expect(screen.getByRole("heading", { level: 2, name: "Projekte" })).toBeInTheDocument();
});
