// The PNG writer checked by an independent decoder (libpng).
#include "utils/icon.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>

namespace {

// The outcome of one decode: while ok is false, error holds libpng's message and the pixels must
// not be relied on.
struct Decoded {
  bool ok = false;
  std::string error;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

// Uses libpng's simplified reading interface in its fixed order: begin reads the header, the
// caller picks an output format, finish writes the pixels.
Decoded decode(const std::vector<std::uint8_t>& bytes) {
  Decoded d;
  png_image img;
  // libpng expects the struct zeroed, with the version filled in, before the first call.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size())) {
    d.error = img.message;
    return d;
  }
  img.format = PNG_FORMAT_RGBA;
  d.width = img.width;
  d.height = img.height;
  // The size depends on img.format, so the format has to be set first. The row stride of 0 passed
  // below means rows without padding, which lets the result be compared directly with encode_png's
  // input.
  d.rgba.resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, d.rgba.data(), 0, nullptr)) {
    d.error = img.message;
    return d;
  }
  d.ok = true;
  return d;
}

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// The chunk types in file order.
std::vector<std::string> chunk_types(const std::vector<std::uint8_t>& b) {
  std::vector<std::string> types;
  // Starts after the 8-byte signature. IHDR with its 13 data bytes takes 25, so the next chunk
  // begins at 33.
  for (std::size_t at = 8; at + 12 <= b.size();) {
    const std::uint32_t len = be32(b, at);
    types.emplace_back(reinterpret_cast<const char*>(&b[at + 4]), 4);
    at += 12 + len;
  }
  return types;
}

TEST(AppIcon, IsA512SquareOfTheIconColourFullyOpaque) {
  const auto& png = utils::icon::app_icon_png();
  const Decoded d = decode(png);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.width, 512u);
  EXPECT_EQ(d.height, 512u);
  for (std::size_t i = 0; i < d.rgba.size(); i += 4) {
    ASSERT_EQ(d.rgba[i], 0x18) << "pixel " << i / 4;
    ASSERT_EQ(d.rgba[i + 1], 0x18) << "pixel " << i / 4;
    ASSERT_EQ(d.rgba[i + 2], 0x1E) << "pixel " << i / 4;
    ASSERT_EQ(d.rgba[i + 3], 255) << "pixel " << i / 4;
  }
}

TEST(AppIcon, HeaderSaysEightBitRgbaNotInterlacedWithOneDataChunk) {
  const auto& png = utils::icon::app_icon_png();
  // Signature and IHDR chunk take 33 bytes, so the fixed indexes below exist. The IHDR data starts
  // at 16, which puts the bit depth at 24.
  ASSERT_GT(png.size(), 33u);
  // IHDR data: width, height, bit depth, colour type, compression, filter, interlace
  EXPECT_EQ(png[24], 8);
  EXPECT_EQ(png[25], 6);
  EXPECT_EQ(png[28], 0);
  EXPECT_EQ(chunk_types(png), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  // the same bytes every time it is asked for
  EXPECT_EQ(&png, &utils::icon::app_icon_png());
}

TEST(EncodePng, KeepsEveryPixelOfAPatternedImage) {
  // distinct values per pixel and channel, odd sizes, partial transparency
  const std::uint32_t w = 7, h = 5;
  std::vector<std::uint8_t> px(w * h * 4);
  // 37 is odd, so the values repeat only after 256 bytes; the 140 bytes here all differ, and a
  // swapped channel or row would show.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 37 + 11);
  const Decoded d = decode(utils::icon::encode_png(w, h, px));
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.width, w);
  EXPECT_EQ(d.height, h);
  EXPECT_EQ(d.rgba, px);
}

TEST(EncodePng, RefusesSizesThatDoNotMatchThePixels) {
  // 16 bytes make four pixels: 3 x 1 needs 12 and 2 x 3 needs 24, while 2 x 2 fits exactly.
  const std::vector<std::uint8_t> px(16);
  struct Case {
    std::uint32_t w, h;
  } cases[] = {{0, 4}, {4, 0}, {3, 1}, {2, 3}};
  for (const auto& c : cases) {
    EXPECT_TRUE(utils::icon::encode_png(c.w, c.h, px).empty()) << c.w << " x " << c.h;
  }
  EXPECT_FALSE(utils::icon::encode_png(2, 2, px).empty());
}

}  // namespace
