// The page's one way to the native side: the eleven commands and the build events, over the
// bridge object that the shell injects as `window.__QUILLMERE__`.
import type { AiRequest, AppSettings, BuildInfo, BuildRequest, Generation, ImageRequest, Project } from "../types";

export type BridgeEvent<T = unknown> = {
  event: string;
  payload: T;
};

export type Bridge = {
  invoke(name: string, args: object): Promise<unknown>;
  listen(event: string, handler: (e: BridgeEvent) => void): Promise<() => void>;
};

declare global {
  interface Window {
    __QUILLMERE__?: Bridge;
  }
}

function bridge(): Bridge {
  const b = window.__QUILLMERE__;
  if (!b) throw "Die Verbindung zur App ist nicht verfügbar.";
  return b;
}

/**
 * Calls a native command. Resolves with its JSON answer; rejects with its failure text (a
 * string), also when the bridge is missing or throws.
 */
export function invokeCommand<T = unknown>(name: string, args: object = {}): Promise<T> {
  try {
    return bridge().invoke(name, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

/**
 * Subscribes to a native event. The promise gives the unsubscribe operation, which drops the
 * handler in the page first, so no event reaches it while the shell ends the subscription.
 */
export async function listenEvent<T = unknown>(
  event: string,
  handler: (e: BridgeEvent<T>) => void,
): Promise<() => void> {
  let active = true;
  const unlisten = await bridge().listen(event, (e) => {
    if (active) handler(e as BridgeEvent<T>);
  });
  return () => {
    active = false;
    unlisten();
  };
}

export const listProjects = () => invokeCommand<Project[]>("list_projects");
export const saveProject = (project: Project) => invokeCommand<null>("save_project", { project });
export const deleteProject = (id: string) => invokeCommand<null>("delete_project", { id });
export const duplicateProject = (id: string) => invokeCommand<Project>("duplicate_project", { id });
export const getSettings = () => invokeCommand<AppSettings>("get_settings");
export const saveSettings = (settings: AppSettings) => invokeCommand<null>("save_settings", { settings });
export const generate = (request: AiRequest) => invokeCommand<Generation>("generate", { request });
export const generateImage = (request: ImageRequest) => invokeCommand<string>("generate_image", { request });
export const startBuild = (build: BuildRequest) => invokeCommand<BuildInfo>("start_build", { build });
export const cancelBuild = () => invokeCommand<null>("cancel_build");
export const listBuilds = () => invokeCommand<BuildInfo[]>("list_builds");
