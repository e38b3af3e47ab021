// The page's words in the language chosen now, for the views.
import { useCallback } from "react";
import { useAppSettings } from "../state/AppContext";
import { translate } from "./texts";

/** `t(key)`: the key's text in the current language; the same function while it stays. */
export function useT(): (key: string) => string {
  const { language } = useAppSettings();
  return useCallback((key: string) => translate(language, key), [language]);
}
