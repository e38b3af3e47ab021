/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The native shell embeds exactly three build files under fixed names, so the output is one
// script, one style sheet and the start document, with nothing split off or hashed anew.
export default defineConfig({
  plugins: [react()],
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
        entryFileNames: "assets/index-EVnEIxMa.js",
        chunkFileNames: "assets/index-EVnEIxMa.js",
        assetFileNames: (info) => {
          const name = info.names?.[0] ?? "";
          return name.endsWith(".css") ? "assets/index-1zka1OCL.css" : "assets/[name][extname]";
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
    // The style sheet's own test reads it as text.
    css: { include: [/styles\.css/] },
  },
});
