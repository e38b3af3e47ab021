// The page's lint tools, kept in a package of their own: typescript-eslint reads the sources
// through TypeScript's JavaScript API, which the TypeScript that builds the page (7, the native
// compiler) no longer has, so they come with the 6.0 line. ../eslint.config.js takes them from here.
export { default as js } from "@eslint/js";
export { defineConfig, globalIgnores } from "eslint/config";
export { default as reactHooks } from "eslint-plugin-react-hooks";
export { default as globals } from "globals";
export { default as tseslint } from "typescript-eslint";
