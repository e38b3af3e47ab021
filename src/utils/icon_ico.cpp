/*
 * Builds a Windows icon file in memory from pixels it draws itself. For each size, build_ico draws
 * an image with ico_image_rgba, encodes it with encode_png and lets with_colour_chunks splice in
 * extra chunks; then it writes the header, the directory and the images, in that order. Numbers of
 * the icon container are little-endian and those inside PNG chunks big-endian, so there are
 * helpers for both. app_icon_ico keeps the finished bytes after the first call.
 */
#include "utils/icon_ico.h"

#include <zlib.h>

#include <algorithm>
#include <string_view>

#include "utils/icon.h"

namespace utils::icon {
namespace {

constexpr std::uint8_t kOuterAlpha = 0xE6;
// Signature (8) plus the IHDR chunk (4 length + 4 type + 13 data + 4 CRC).
constexpr std::size_t kAfterIhdr = 8 + 4 + 4 + 13 + 4;

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // The counter is signed so that the loop can end by dropping to -8; an unsigned one would wrap
  // around.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_le16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::vector<std::uint8_t> chunk(std::string_view type, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out;
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  // Skips the 4 length bytes, which the CRC does not cover.
  const uLong crc = crc32_z(crc32(0L, Z_NULL, 0), out.data() + 4, out.size() - 4);
  put_be32(out, static_cast<std::uint32_t>(crc));
  return out;
}

// The colour information chunks that Windows' icon loaders expect of PNG entries
// (sRGB perceptual, gamma 1/2.2, 96 dots per inch), placed right after IHDR.
std::vector<std::uint8_t> with_colour_chunks(std::vector<std::uint8_t> png) {
  // encode_png reports failure as an empty vector; it passes through unchanged, since the insert
  // position below would lie past its end.
  if (png.size() < kAfterIhdr) return png;
  std::vector<std::uint8_t> extra;
  for (const auto& c : {chunk("sRGB", {0}), chunk("gAMA", {0x00, 0x00, 0xB1, 0x8F}),
                        chunk("pHYs", {0x00, 0x00, 0x0E, 0xC3, 0x00, 0x00, 0x0E, 0xC3, 0x01})})
    extra.insert(extra.end(), c.begin(), c.end());
  // Offset 33 lies before the IDAT chunk, where PNG requires these three chunk types to stand.
  png.insert(png.begin() + kAfterIhdr, extra.begin(), extra.end());
  return png;
}

std::vector<std::uint8_t> build_ico() {
  std::vector<std::vector<std::uint8_t>> images;
  for (std::uint32_t n : kIcoSizes) {
    const auto rgba = ico_image_rgba(n);
    images.push_back(with_colour_chunks(encode_png(n, n, rgba)));
  }
  constexpr std::size_t kDirEntry = 16;
  std::vector<std::uint8_t> ico;
  put_le16(ico, 0);  // reserved
  put_le16(ico, 1);  // type: icon
  put_le16(ico, static_cast<std::uint16_t>(images.size()));
  // The first image follows the 6-byte header and six 16-byte entries: 6 + 96 = 102. Each entry
  // moves the offset on by its image's size, so the images must be appended in the same order.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + kDirEntry * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::uint32_t n = kIcoSizes[i];
    const auto side = static_cast<std::uint8_t>(n >= 256 ? 0 : n);  // 0 stands for 256
    ico.insert(ico.end(), {side, side, 0, 0});  // width, height, palette size, reserved
    put_le16(ico, 1);                           // planes
    put_le16(ico, 32);                          // bits per pixel
    put_le32(ico, static_cast<std::uint32_t>(images[i].size()));
    put_le32(ico, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& img : images) ico.insert(ico.end(), img.begin(), img.end());
  return ico;
}

}  // namespace

// For n = 16, pixel (1, 14) has edge distance 1 and is a corner, so each colour channel rises by
// 2; (1, 5) rises by 1. With n = 0 the result is empty.
std::vector<std::uint8_t> ico_image_rgba(std::uint32_t n) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(n) * n * 4);
  for (std::uint32_t y = 0; y < n; ++y) {
    for (std::uint32_t x = 0; x < n; ++x) {
      // Distance to the nearest edge: 0 is the outer ring, 1 the inner ring.
      const std::uint32_t ring = std::min(std::min(x, y), std::min(n - 1 - x, n - 1 - y));
      std::uint8_t r = kIconRed, g = kIconGreen, b = kIconBlue, a = 255;
      if (ring == 0) {
        a = kOuterAlpha;
      } else if (ring == 1) {
        const bool corner = (x == 1 || x == n - 2) && (y == 1 || y == n - 2);
        const std::uint8_t step = corner ? 2 : 1;
        r = static_cast<std::uint8_t>(r + step);
        g = static_cast<std::uint8_t>(g + step);
        b = static_cast<std::uint8_t>(b + step);
      }
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * n + x) * 4];
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = a;
    }
  }
  return px;
}

const std::vector<std::uint8_t>& app_icon_ico() {
  static const std::vector<std::uint8_t> ico = build_ico();
  return ico;
}

}  // namespace utils::icon
