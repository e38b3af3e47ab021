// Pictures of the app's window as the X server shows it (xwd from x11-apps), as PNG.
// WebDriver's own screenshot waits forever while the web view draws without compositing,
// which the tests need for a non-blank window under Xvfb, so the picture is taken from X.
import { execFileSync } from "node:child_process";

import { encodePng } from "./png.mjs";
import { xWindow } from "./harness.mjs";

/** Decodes an XWD image of a TrueColor visual (ZPixmap, 24 or 32 bits per pixel). */
export function xwdToRgba(xwd) {
  const u32 = (i) => xwd.readUInt32BE(i * 4);
  const headerSize = u32(0);
  const format = u32(2);
  const width = u32(4);
  const height = u32(5);
  const byteOrder = u32(7); // 0: least significant byte first
  const bitsPerPixel = u32(11);
  const bytesPerLine = u32(12);
  const masks = [u32(14), u32(15), u32(16)];
  const colors = u32(19);
  if (format !== 2 || (bitsPerPixel !== 32 && bitsPerPixel !== 24)) {
    throw new Error(`unsupported XWD image: format ${format}, ${bitsPerPixel} bits per pixel`);
  }
  const shifts = masks.map((m) => {
    let s = 0;
    while (m && !((m >>> s) & 1)) s++;
    return s;
  });
  const data = headerSize + colors * 12;
  const step = bitsPerPixel / 8;
  const rgba = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const at = data + y * bytesPerLine + x * step;
      let v = 0;
      for (let b = 0; b < step; b++) {
        const byte = xwd[at + (byteOrder === 0 ? b : step - 1 - b)];
        v += byte * 2 ** (8 * b);
      }
      const o = (y * width + x) * 4;
      for (let c = 0; c < 3; c++) rgba[o + c] = (v & masks[c]) >>> shifts[c];
      rgba[o + 3] = 255;
    }
  }
  return { width, height, rgba };
}

/** The window with this title as { width, height, rgba, pixel(x, y) -> [r, g, b] }. */
export function windowImage(title = "Quillmere") {
  const win = xWindow(title);
  if (!win) throw new Error(`no window named ${title}`);
  const xwd = execFileSync("xwd", ["-id", win.id, "-silent"], { maxBuffer: 64 * 1024 * 1024 });
  const image = xwdToRgba(xwd);
  const pixel = (x, y) => Array.from(image.rgba.subarray((y * image.width + x) * 4, (y * image.width + x) * 4 + 3));
  return { ...image, pixel };
}

/** The window with this title as a PNG. */
export function windowPng(title = "Quillmere") {
  const { width, height, rgba } = windowImage(title);
  return encodePng(width, height, rgba);
}
