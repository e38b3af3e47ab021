// Ids the page makes: prefix, time in milliseconds, "_", up to six base-36 characters.

export function makeId(prefix: string, now: number = Date.now()): string {
  const tail = Math.random().toString(36).slice(2, 8);
  return `${prefix}${now}_${tail}`;
}
