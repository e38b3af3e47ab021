// A formatter per locale, made once: each toLocaleDateString call would build a new one, which
// costs about half a millisecond in the engine, per row of the project list.
const formatters = new Map<string, Intl.DateTimeFormat>();

function formatterFor(language: string): Intl.DateTimeFormat {
  // Without options a formatter shows the date in numbers, as toLocaleDateString does.
  const locale = language === "de" ? "de-DE" : "en-US";
  let format = formatters.get(locale);
  if (!format) {
    format = new Intl.DateTimeFormat(locale);
    formatters.set(locale, format);
  }
  return format;
}

/**
 * Makes the formatter of `language` ahead of its first use. The first one of a page also loads
 * the engine's locale data (about 20 ms), which is better spent while the page waits anyway.
 */
export function prepareDateFormat(language: string) {
  formatterFor(language);
}

/** Day, month and year in numbers: German form for exactly "de", US form otherwise. */
export function formatDate(ms: number | null | undefined, language: string): string {
  if (!ms) return "";
  const format = formatterFor(language);
  const date = new Date(ms);
  // The formatter throws where toLocaleDateString gives this text.
  if (Number.isNaN(date.getTime())) return "Invalid Date";
  return format.format(date);
}
