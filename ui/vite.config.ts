/// <reference types="vitest/config" />
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

const SCRIPT = "assets/index-EVnEIxMa.js";
const STYLE = "assets/index-1zka1OCL.css";

// Fails the build when it would write any file the executable does not embed.
function onlyEmbeddedFiles(): Plugin {
  return {
    name: "only-embedded-files",
    apply: "build",
    enforce: "post",
    writeBundle(_options, bundle) {
      const names = Object.keys(bundle).sort();
      const expected = ["index.html", STYLE, SCRIPT].sort();
      if (names.join("\n") !== expected.join("\n")) {
        this.error(`the build must write exactly ${expected.join(", ")}; it writes ${names.join(", ")}`);
      }
    },
  };
}

// The native shell embeds exactly three build files under fixed names, so the output is one
// script, one style sheet and the start document, with nothing split off or hashed anew.
export default defineConfig({
  plugins: [react(), onlyEmbeddedFiles()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: Number.MAX_SAFE_INTEGER,
    cssCodeSplit: false,
    modulePreload: false,
    copyPublicDir: false,
    rolldownOptions: {
      output: {
        entryFileNames: SCRIPT,
        chunkFileNames: SCRIPT,
        assetFileNames: (info) => {
          const name = info.names?.[0] ?? "";
          return name.endsWith(".css") ? STYLE : "assets/[name][extname]";
        },
        codeSplitting: false,
      },
    },
  },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["./src/test/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    // A guard against hangs only: rendering the whole app in jsdom takes seconds on a busy machine.
    testTimeout: 20000,
    // The style sheet's own test reads it as text.
    css: { include: [/styles\.css/] },
  },
});
