// The choices of language and theme, offered in the top bar and in the settings dialog.
import { useT } from "../i18n/useT";

/** The languages by their own names, the same in either language. */
const languages = [
  { id: "de", label: "Deutsch" },
  { id: "en", label: "English" },
];

/** Each label is "settings.theme." + id. */
const themes = ["dark", "light", "system"];

export function LanguageOptions() {
  return (
    <>
      {languages.map((l) => (
        <option key={l.id} value={l.id}>
          {l.label}
        </option>
      ))}
    </>
  );
}

export function ThemeOptions() {
  const t = useT();
  return (
    <>
      {themes.map((id) => (
        <option key={id} value={id}>
          {t(`settings.theme.${id}`)}
        </option>
      ))}
    </>
  );
}
