// The prompt card: the tool description, its type and generation parameters, and the two
// requests (a generation, which goes into the project, and a picture, which is only shown).
import { memo, useId, useRef, useState, type ChangeEvent } from "react";
import { generate, generateImage } from "../api/commands";
import { useT } from "../i18n/useT";
import {
  addAttachmentNames,
  appendHeard,
  generationErrorLine,
  initialParams,
  joinTranscripts,
  makeAiRequest,
  makeImageRequest,
  maxTokensLimits,
  promptTypes,
  rejectionLine,
  temperatureLimits,
  toolTypes,
} from "../lib/promptOptions";
import { useAppSettings, useProjectActions } from "../state/AppContext";
import type { GenerationParams } from "../types";
import { Field, NumberField } from "./Field";
import { ModelOptions } from "./SettingOptions";

/** The part of the web view's speech recognizer that the card uses. */
type Recognizer = {
  lang: string;
  start(): void;
  stop(): void;
  onresult: ((event: { results: ArrayLike<ArrayLike<{ transcript?: string }>> }) => void) | null;
  onend: (() => void) | null;
  onerror: (() => void) | null;
};
type RecognizerClass = new () => Recognizer;

function speechRecognizerClass(): RecognizerClass | null {
  const w = window as unknown as { SpeechRecognition?: RecognizerClass; webkitSpeechRecognition?: RecognizerClass };
  return w.SpeechRecognition ?? w.webkitSpeechRecognition ?? null;
}

/** Reads no project: the workspace renders it again only when the settings or flags change. */
export const PromptCard = memo(function PromptCard() {
  const { language, settings, updateSettings, generating, setGenerating } = useAppSettings();
  const actions = useProjectActions();
  const t = useT();

  const [promptText, setPromptText] = useState("");
  const [promptType, setPromptType] = useState("auto");
  // Taken from the settings once, when the card is made; later settings changes do not reach it.
  const [params, setParams] = useState<GenerationParams>(() => initialParams(settings));
  const [errorText, setErrorText] = useState<string | null>(null);
  const [listening, setListening] = useState(false);
  const [attachmentNames, setAttachmentNames] = useState<string[]>([]);
  const [imageDataUrl, setImageDataUrl] = useState<string | null>(null);
  const recognizer = useRef<Recognizer | null>(null);
  const chooser = useRef<HTMLInputElement>(null);
  const modelId = useId();

  const trimmed = promptText.trim();
  const blocked = generating || trimmed === "";
  const hint = generating ? undefined : toolTypes.find((x) => x.id === promptType);

  async function sendDescription() {
    if (blocked) return;
    // Held across the wait: the answer goes to the project that is open now.
    const { addGeneration } = actions;
    setGenerating(true);
    setErrorText(null);
    try {
      const generation = await generate(makeAiRequest(trimmed, promptType, params));
      addGeneration(generation);
      setErrorText(generationErrorLine(generation, t("prompt.generationError")));
    } catch (reason) {
      setErrorText(rejectionLine(reason, t("prompt.generationError")));
    } finally {
      setGenerating(false);
    }
  }

  async function askForPicture() {
    if (blocked) return;
    setGenerating(true);
    setErrorText(null);
    try {
      const base64 = await generateImage(makeImageRequest(trimmed, params.model));
      setImageDataUrl(`data:image/png;base64,${base64}`);
    } catch {
      // Whatever went wrong, only the generic text is shown; an earlier picture stays.
      setErrorText(t("prompt.generationError"));
    } finally {
      setGenerating(false);
    }
  }

  function toggleSpeech() {
    if (listening) {
      try {
        recognizer.current?.stop();
      } catch {
        setListening(false);
      }
      return;
    }
    const Recognition = speechRecognizerClass();
    if (!Recognition) {
      setErrorText(t("prompt.generationError"));
      return;
    }
    const r = new Recognition();
    r.lang = language === "de" ? "de-DE" : "en-US";
    r.onresult = (event) => {
      const heard = joinTranscripts(event.results);
      setPromptText((text) => appendHeard(text, heard));
    };
    r.onend = () => setListening(false);
    r.onerror = () => setListening(false);
    recognizer.current = r;
    try {
      r.start();
    } catch {
      // A recognizer that refuses to start leaves listening off and says so, as a missing one does.
      setErrorText(t("prompt.generationError"));
      return;
    }
    setListening(true);
  }

  function chooseAttachments(e: ChangeEvent<HTMLInputElement>) {
    const names = Array.from(e.target.files ?? [], (f) => f.name);
    setAttachmentNames((list) => addAttachmentNames(list, names));
    e.target.value = "";
  }

  function changeNumber(key: "temperature" | "maxTokens" | "seed", value: number) {
    setParams((p) => ({ ...p, [key]: value }));
    // The seed belongs to this card only; the other two become the stored defaults.
    if (key !== "seed") updateSettings({ [key]: value });
  }

  return (
    <section className="prompt-card">
      <div className="prompt-toolbar">
        <span className="small muted">{t("prompt.type.label")}:</span>
        {promptTypes.map((id) => (
          <button
            key={id}
            type="button"
            className={id === promptType ? "pill active" : "pill"}
            onClick={() => setPromptType(id)}
          >
            {t(`prompt.type.${id}`)}
          </button>
        ))}
        <div className="spacer" />
        <Field id={modelId} label={t("prompt.model.label")} inRow>
          <select
            id={modelId}
            className="select"
            // The labels are wider than the select; without paint containment WebKit counts the
            // clipped text as overflow and the main area scrolls sideways.
            style={{ width: 200, contain: "paint" }}
            value={params.model}
            onChange={(e) => {
              const model = e.target.value;
              setParams((p) => ({ ...p, model }));
              updateSettings({ model });
            }}
          >
            <ModelOptions />
          </select>
        </Field>
        <NumberField
          label={t("prompt.temperature")}
          limits={temperatureLimits}
          width={70}
          inRow
          value={params.temperature}
          onValue={(value) => changeNumber("temperature", value)}
        />
        <NumberField
          label={t("prompt.maxTokens")}
          limits={maxTokensLimits}
          width={90}
          inRow
          value={params.maxTokens}
          onValue={(value) => changeNumber("maxTokens", value)}
        />
        <NumberField
          label={t("prompt.seed")}
          width={80}
          inRow
          value={params.seed}
          onValue={(value) => changeNumber("seed", value)}
        />
        <button type="button" className="icon-btn" title={t("prompt.mic")} onClick={toggleSpeech}>
          {listening ? "⏹" : "🎙"}
        </button>
        <button type="button" className="icon-btn" title={t("prompt.attach")} onClick={() => chooser.current?.click()}>
          📎
        </button>
        <input ref={chooser} type="file" multiple hidden onChange={chooseAttachments} />
        <button type="button" className="btn" disabled={blocked} onClick={askForPicture}>
          {`🎨 ${t("prompt.generateImage")}`}
        </button>
        <button
          type="button"
          className="send-btn"
          title={t("prompt.generate")}
          disabled={blocked}
          onClick={sendDescription}
        >
          {generating ? "…" : "➤"}
        </button>
      </div>

      <textarea
        className="textarea"
        style={{ minHeight: 110, border: "1px solid var(--border)", borderRadius: 12 }}
        placeholder={t("prompt.placeholder")}
        value={promptText}
        onChange={(e) => setPromptText(e.target.value)}
      />

      {attachmentNames.length > 0 && (
        <div className="row wrap">
          {attachmentNames.map((name) => (
            <span key={name} className="pill active">
              {`📎 ${name}`}
              <button
                type="button"
                style={{ border: "none", background: "transparent", color: "inherit", cursor: "pointer", padding: 0 }}
                onClick={() => setAttachmentNames((list) => list.filter((n) => n !== name))}
              >
                ×
              </button>
            </span>
          ))}
        </div>
      )}

      {imageDataUrl !== null && (
        <img src={imageDataUrl} alt={t("prompt.imagePreview")} style={{ maxWidth: 240, borderRadius: 8 }} />
      )}

      {errorText !== null && (
        <div className="small" style={{ color: "var(--danger)" }}>
          {errorText}
        </div>
      )}

      {generating && <div className="small muted">{t("prompt.generating")}</div>}

      {hint && <div className="small faint">{t(hint.descriptionKey)}</div>}
    </section>
  );
});
