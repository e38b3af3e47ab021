import { formatDate } from "./dates";

describe("formatDate", () => {
  it.each([
    [1700000000000, "de", "de-DE"],
    [1700000000000, "en", "en-US"],
    [1700000000000, "fr", "en-US"],
    [-5000000000000, "de", "de-DE"],
    [8.64e15, "en", "en-US"],
    [1e20, "de", "de-DE"],
  ])("shows %s in %s as toLocaleDateString does for %s", (ms, language, locale) => {
    expect(formatDate(ms, language)).toBe(new Date(ms).toLocaleDateString(locale));
  });

  it("gives the same text when called again, for each language in turn", () => {
    const a = formatDate(1700000000000, "de");
    expect(formatDate(1700000000000, "en")).toBe("11/14/2023");
    expect(formatDate(1700000000000, "de")).toBe(a);
    expect(a).toBe("14.11.2023");
  });

  it.each([0, null, undefined, NaN])("shows nothing for %s", (ms) => {
    expect(formatDate(ms as number, "de")).toBe("");
  });
});
