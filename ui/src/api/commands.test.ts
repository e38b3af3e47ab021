import { describe, expect, test, vi } from "vitest";
import * as api from "./commands";
import { installFakeBridge } from "../test/fakeBridge";
import type { Project } from "../types";

const project = { id: "proj_1", name: "P" } as Project;

describe("command wrappers", () => {
  test.each<[string, () => Promise<unknown>, string, object]>([
    ["listProjects", () => api.listProjects(), "list_projects", {}],
    ["saveProject", () => api.saveProject(project), "save_project", { project }],
    ["deleteProject", () => api.deleteProject("proj_1"), "delete_project", { id: "proj_1" }],
    ["duplicateProject", () => api.duplicateProject("proj_1"), "duplicate_project", { id: "proj_1" }],
    ["getSettings", () => api.getSettings(), "get_settings", {}],
    [
      "saveSettings",
      () => api.saveSettings({ language: "en" } as never),
      "save_settings",
      { settings: { language: "en" } },
    ],
    [
      "generate",
      () => api.generate({ prompt: "x", promptType: "auto" } as never),
      "generate",
      { request: { prompt: "x", promptType: "auto" } },
    ],
    [
      "generateImage",
      () => api.generateImage({ prompt: "x", model: "m", width: 1024, height: 1024 }),
      "generate_image",
      { request: { prompt: "x", model: "m", width: 1024, height: 1024 } },
    ],
    ["startBuild", () => api.startBuild({ appName: "A" } as never), "start_build", { build: { appName: "A" } }],
    ["cancelBuild", () => api.cancelBuild(), "cancel_build", {}],
    ["listBuilds", () => api.listBuilds(), "list_builds", {}],
  ])("%s sends %s", async (_label, call, name, args) => {
    const bridge = installFakeBridge();
    await call();
    expect(bridge.calls).toEqual([{ name, args }]);
  });

  test("the answer of the command is passed on", async () => {
    const bridge = installFakeBridge();
    bridge.answer("generate_image", "iVBORw0KGgo=");
    await expect(api.generateImage({ prompt: "x", model: "m", width: 1, height: 1 })).resolves.toBe("iVBORw0KGgo=");
  });

  test("a failure reaches the caller as the plain failure text", async () => {
    const bridge = installFakeBridge();
    bridge.fail("delete_project", "Projekt nicht gefunden");
    await expect(api.deleteProject("x")).rejects.toBe("Projekt nicht gefunden");
  });

  test("without the bridge a call rejects instead of throwing", async () => {
    delete window.__QUILLMERE__;
    const pending = api.invokeCommand("list_projects");
    await expect(pending).rejects.toEqual(expect.any(String));
  });
});

describe("listenEvent", () => {
  test("hands the payload to the handler until unsubscribed", async () => {
    const bridge = installFakeBridge();
    const seen: unknown[] = [];
    const unlisten = await api.listenEvent<{ line: string }>("build-log", (e) => seen.push(e.payload));
    bridge.emit("build-log", { line: "Compiling" });
    bridge.emit("build-done", { status: "success" });
    unlisten();
    bridge.emit("build-log", { line: "late" });
    expect(seen).toEqual([{ line: "Compiling" }]);
    expect(bridge.listenerCount("build-log")).toBe(0);
  });

  test("the handler is dropped before the shell ends the subscription", async () => {
    let shellHandler: ((e: api.BridgeEvent) => void) | undefined;
    const shellUnlisten = vi.fn(() => {
      // An event still under way in the shell while it ends the subscription.
      shellHandler?.({ event: "build-log", payload: { line: "in flight" } });
    });
    window.__QUILLMERE__ = {
      invoke: () => Promise.resolve(null),
      listen: (_event, handler) => {
        shellHandler = handler;
        return Promise.resolve(shellUnlisten);
      },
    };
    const handler = vi.fn();
    const unlisten = await api.listenEvent("build-log", handler);
    unlisten();
    expect(shellUnlisten).toHaveBeenCalledOnce();
    expect(handler).not.toHaveBeenCalled();
  });
});
