// A stand-in for the shell's bridge object, installed on window for one test. Commands answer
// from a table of handlers (a value, a function, or a rejection text); every call is recorded.
import type { Bridge, BridgeEvent } from "../api/commands";

export type Call = { name: string; args: Record<string, unknown> };
type Handler = (args: Record<string, unknown>) => unknown;

export type FakeBridge = Bridge & {
  calls: Call[];
  callsOf(name: string): Call[];
  /** Answers of later calls of `name`: a function of the arguments, or a fixed value. */
  answer(name: string, handler: Handler | unknown): void;
  /** Makes later calls of `name` reject with `text`. */
  fail(name: string, text: string): void;
  /** Holds later calls of `name` until the returned release is called. */
  hold(name: string): (value?: unknown) => void;
  emit(event: string, payload: unknown): void;
  listenerCount(event: string): number;
};

export function installFakeBridge(): FakeBridge {
  const handlers = new Map<string, Handler>();
  const listeners = new Map<string, Set<(e: BridgeEvent) => void>>();
  const calls: Call[] = [];
  const defaults: Record<string, unknown> = {
    get_settings: {
      language: "de",
      theme: "dark",
      apiKey: "",
      model: "openai-fast",
      imageModel: "flux",
      temperature: 0.7,
      maxTokens: 1500,
    },
    list_projects: [],
    list_builds: [],
  };

  const fake: FakeBridge = {
    calls,
    callsOf: (name) => calls.filter((c) => c.name === name),
    answer(name, handler) {
      handlers.set(name, typeof handler === "function" ? (handler as Handler) : () => handler);
    },
    fail(name, text) {
      handlers.set(name, () => Promise.reject(text));
    },
    hold(name) {
      let release!: (value?: unknown) => void;
      const gate = new Promise((resolve) => (release = resolve));
      const previous = handlers.get(name);
      handlers.set(name, async (args) => {
        const held = await gate;
        return held !== undefined ? held : previous ? previous(args) : (defaults[name] ?? null);
      });
      return release;
    },
    invoke(name, args) {
      // Deep copy, as the real bridge serialises the arguments.
      const copy = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
      calls.push({ name, args: copy });
      const handler = handlers.get(name);
      try {
        return Promise.resolve(handler ? handler(copy) : name in defaults ? defaults[name] : null);
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      listeners.set(event, set);
      set.add(handler);
      return Promise.resolve(() => void set.delete(handler));
    },
    emit(event, payload) {
      for (const h of [...(listeners.get(event) ?? [])]) h({ event, payload });
    },
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
  };
  window.__QUILLMERE__ = fake;
  return fake;
}
