// The prompt card's fixed tables and the pure rules behind its requests, inputs and error line.
import type { AiRequest, AppSettings, Generation, GenerationParams, ImageRequest } from "../types";

/** The tool types offered, in toolbar order; each label is "prompt.type." + id. */
export const promptTypes = ["auto", "desktop_tool", "browser_extension", "web_app", "api_tool"];

/** The types that show a hint line; the hint repeats the type's own label. */
export const toolTypes: { id: string; descriptionKey: string }[] = promptTypes
  .filter((id) => id !== "auto")
  .map((id) => ({ id, descriptionKey: `prompt.type.${id}` }));

/** The text models offered; the labels are the same in both languages. */
export const modelOptions: { id: string; label: string }[] = [
  { id: "openai-fast", label: "GPT-6 Luna – kostenlos (Pollinations)" },
  { id: "openai", label: "GPT-6 Luna – Alias (Pollinations)" },
];

/** A number input's limits, as its attributes: offered by the field, not applied to the value. */
export type NumberLimits = { min?: number; max?: number; step?: number };

export const temperatureLimits: NumberLimits = { step: 0.1, min: 0, max: 2 };
export const maxTokensLimits: NumberLimits = { min: 64, step: 64 };

export const DEFAULT_MODEL = "openai-fast";
export const IMAGE_SIZE = 1024;

/** A fresh card's parameters: the settings' values and a random seed from 0 to 9999. */
export function initialParams(settings: AppSettings, random: () => number = Math.random): GenerationParams {
  return {
    model: settings.model || DEFAULT_MODEL,
    temperature: settings.temperature,
    maxTokens: settings.maxTokens,
    seed: Math.floor(random() * 10000),
  };
}

/**
 * The number in a number field's text. An empty field, which is also what the field reports
 * for text it cannot read, gives 0; the field's limits are not applied.
 */
export function numberFromField(text: string): number {
  const n = Number(text);
  return Number.isFinite(n) ? n : 0;
}

export function makeAiRequest(prompt: string, promptType: string, params: GenerationParams): AiRequest {
  return {
    prompt,
    promptType,
    generationParams: {
      model: params.model,
      temperature: params.temperature,
      maxTokens: params.maxTokens,
      seed: params.seed,
    },
  };
}

export function makeImageRequest(prompt: string, model: string): ImageRequest {
  return { prompt, model, width: IMAGE_SIZE, height: IMAGE_SIZE };
}

/** The error line after an answer: none while it has files, else its error or the generic text. */
export function generationErrorLine(generation: Generation, generic: string): string | null {
  if (Array.isArray(generation.files) && generation.files.length > 0) return null;
  const error = generation.error;
  return typeof error === "string" && error !== "" ? error : generic;
}

/** The error line after a rejection: the text itself, an error's message, else the generic text. */
export function rejectionLine(reason: unknown, generic: string): string {
  if (typeof reason === "string") return reason;
  if (typeof reason === "object" && reason !== null) {
    const message = (reason as { message?: unknown }).message;
    if (typeof message === "string") return message;
  }
  return generic;
}

type TranscriptList = ArrayLike<ArrayLike<{ transcript?: string } | undefined>>;

/** The words of one recognition event: each result's first alternative, joined without separator. */
export function joinTranscripts(results: TranscriptList): string {
  let text = "";
  for (let i = 0; i < results.length; i++) text += results[i]?.[0]?.transcript ?? "";
  return text;
}

/** Heard words go into an empty description alone, else after one blank. */
export function appendHeard(promptText: string, heard: string): string {
  return promptText === "" ? heard : `${promptText} ${heard}`;
}

/** The list with the new names appended in order, skipping names already listed. */
export function addAttachmentNames(names: string[], added: string[]): string[] {
  const next = names.slice();
  for (const name of added) if (!next.includes(name)) next.push(name);
  return next;
}
