// The test environment's document library ships without type declarations; the preview tests
// use it directly to run the shim in documents of their own.
declare module "jsdom" {
  export class JSDOM {
    constructor(html?: string, options?: { runScripts?: "dangerously" | "outside-only"; url?: string });
    readonly window: Window & typeof globalThis;
  }
}
