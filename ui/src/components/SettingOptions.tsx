// The choices of language, theme and text model, offered in the top bar, the settings dialog
// and the prompt card.
import { useT } from "../i18n/useT";
import { modelOptions } from "../lib/promptOptions";

type Choice = { id: string; label: string };

/** The languages by their own names, the same in either language. */
const languages: Choice[] = [
  { id: "de", label: "Deutsch" },
  { id: "en", label: "English" },
];

/** Each label is "settings.theme." + id. */
const themes = ["dark", "light", "system"];

function Options({ choices }: { choices: Choice[] }) {
  return (
    <>
      {choices.map((c) => (
        <option key={c.id} value={c.id}>
          {c.label}
        </option>
      ))}
    </>
  );
}

export function LanguageOptions() {
  return <Options choices={languages} />;
}

export function ThemeOptions() {
  const t = useT();
  return <Options choices={themes.map((id) => ({ id, label: t(`settings.theme.${id}`) }))} />;
}

export function ModelOptions() {
  return <Options choices={modelOptions} />;
}
