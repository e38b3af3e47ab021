// The settings dialog: language, theme and the default generation values take effect at once;
// the API key is a draft that only Save takes, storing the whole record at once.
import { memo, useId, useState } from "react";
import { useT } from "../i18n/useT";
import { maxTokensLimits, temperatureLimits } from "../lib/promptOptions";
import { useAppSettings } from "../state/AppContext";
import { Field, NumberField } from "./Field";
import { LanguageOptions, ModelOptions, ThemeOptions } from "./SettingOptions";

export type SettingsModalProps = {
  open: boolean;
  onClose: () => void;
};

/** The line under the fields after Save: the notice, or the text of a refused store. */
type SaveLine = { kind: "saved" } | { kind: "refused"; text: string } | null;

/** Closed, the dialog is not made at all; each opening makes it anew, with the stored key. */
export const SettingsModal = memo(function SettingsModal({ open, onClose }: SettingsModalProps) {
  return open ? <SettingsDialog onClose={onClose} /> : null;
});

function SettingsDialog({ onClose }: { onClose: () => void }) {
  const { language, setLanguage, theme, setTheme, settings, updateSettings, saveNow } = useAppSettings();
  const t = useT();
  const [apiKeyDraft, setApiKeyDraft] = useState(settings.apiKey);
  const [saveLine, setSaveLine] = useState<SaveLine>(null);
  const [draftOf, setDraftOf] = useState(settings.apiKey);
  const ids = {
    language: useId(),
    theme: useId(),
    apiKey: useId(),
    model: useId(),
  };

  // Each change of the stored key while open shows the key anew. Set while rendering, not by
  // keying the dialog anew: Save changes it, and the focus stays on the button.
  if (draftOf !== settings.apiKey) {
    setDraftOf(settings.apiKey);
    setApiKeyDraft(settings.apiKey);
    setSaveLine(null);
  }

  async function save() {
    const record = { ...settings, language, theme, apiKey: apiKeyDraft };
    updateSettings(record);
    const outcome = await saveNow(record);
    // The notice only when something was stored, so nobody believes an unstored key is kept.
    if (outcome.status === "stored") setSaveLine({ kind: "saved" });
    else if (outcome.status === "refused") setSaveLine({ kind: "refused", text: outcome.error });
    else setSaveLine(null);
  }

  return (
    <div className="modal-overlay" onClick={onClose}>
      <div className="modal" role="dialog" aria-label={t("settings.title")} onClick={(e) => e.stopPropagation()}>
        <div className="row">
          <h2 style={{ margin: 0, fontSize: 18 }}>{t("settings.title")}</h2>
          <div className="spacer" />
          <button type="button" className="icon-btn" title={t("common.close")} onClick={onClose}>
            ✕
          </button>
        </div>

        <Field id={ids.language} label={t("settings.language")}>
          <select id={ids.language} className="select" value={language} onChange={(e) => setLanguage(e.target.value)}>
            <LanguageOptions />
          </select>
        </Field>

        <Field id={ids.theme} label={t("settings.theme")}>
          <select id={ids.theme} className="select" value={theme} onChange={(e) => setTheme(e.target.value)}>
            <ThemeOptions />
          </select>
        </Field>

        <Field id={ids.apiKey} label={t("settings.apiKey")}>
          <input
            id={ids.apiKey}
            className="input"
            type="password"
            autoComplete="off"
            placeholder={t("settings.apiKey.placeholder")}
            value={apiKeyDraft}
            onChange={(e) => {
              setApiKeyDraft(e.target.value);
              setSaveLine(null);
            }}
          />
        </Field>

        <Field id={ids.model} label={t("settings.model")}>
          <select
            id={ids.model}
            className="select"
            value={settings.model}
            onChange={(e) => updateSettings({ model: e.target.value })}
          >
            <ModelOptions />
          </select>
        </Field>

        <div className="grid" style={{ gridTemplateColumns: "1fr 1fr" }}>
          <NumberField
            label={t("settings.temperature")}
            limits={temperatureLimits}
            value={settings.temperature}
            onValue={(temperature) => updateSettings({ temperature })}
          />
          <NumberField
            label={t("settings.maxTokens")}
            limits={maxTokensLimits}
            value={settings.maxTokens}
            onValue={(maxTokens) => updateSettings({ maxTokens })}
          />
        </div>

        {saveLine?.kind === "saved" && (
          <p className="small" style={{ margin: 0, color: "var(--success)" }}>
            {t("settings.saved")}
          </p>
        )}
        {saveLine?.kind === "refused" && (
          <p className="small" role="alert" style={{ margin: 0, color: "var(--danger)" }}>
            {saveLine.text}
          </p>
        )}

        <div className="row" style={{ justifyContent: "flex-end" }}>
          <button type="button" className="btn" onClick={onClose}>
            {t("common.close")}
          </button>
          <button type="button" className="btn btn-primary" onClick={save}>
            {t("common.save")}
          </button>
        </div>
      </div>
    </div>
  );
}
