import { defineConfig, globalIgnores, globals, js, reactHooks, tseslint } from "./lint/index.js";

export default defineConfig([
  globalIgnores(["dist"]),
  {
    files: ["**/*.{js,ts,tsx}"],
    extends: [js.configs.recommended, tseslint.configs.recommended, reactHooks.configs.flat.recommended],
    languageOptions: {
      ecmaVersion: 2022,
      globals: globals.browser,
    },
  },
  // Findings in the views and the provider that are left to their rewrite, each rule only in the
  // files where it finds something today; this block goes once they are rewritten.
  {
    files: ["src/components/HistoryModal.tsx", "src/components/SettingsModal.tsx"],
    rules: { "react-hooks/set-state-in-effect": "off" },
  },
  {
    files: ["src/state/AppContext.tsx"],
    rules: { "react-hooks/refs": "off" },
  },
  {
    files: [
      "src/components/BuildPanel.test.tsx",
      "src/components/PromptCard.test.tsx",
      "src/components/SettingsModal.test.tsx",
    ],
    rules: { "react-hooks/globals": "off" },
  },
]);
