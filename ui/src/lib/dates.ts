/** Day, month and year in numbers: German form for exactly "de", US form otherwise. */
export function formatDate(ms: number | null | undefined, language: string): string {
  if (!ms) return "";
  return new Date(ms).toLocaleDateString(language === "de" ? "de-DE" : "en-US");
}
