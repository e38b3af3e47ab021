/*
 * Parses the finished icon file back with readers written here, sharing no code with the encoder.
 * decode walks the chunks of one PNG, inflates the image data and undoes the row filters. The
 * first test follows the directory to each image and compares its pixels with ico_image_rgba; the
 * second holds ico_image_rgba against literal colours, so that the comparison in the first does
 * not rest on the drawing code alone.
 */
#include "utils/icon_ico.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "utils/icon.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Like the two readers below, this checks no bounds: the caller must know that the bytes from `at`
// on exist.
std::uint32_t le16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t le32(const Bytes& b, std::size_t at) {
  // The top byte is widened to unsigned first, because a byte promotes to int, where 0x80 << 24
  // would not fit.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

struct Png {
  std::uint32_t width = 0, height = 0;
  int depth = 0, colour = 0;
  std::vector<std::string> chunk_types;
  Bytes rgba;
};

// PNG's Paeth predictor: returns whichever of left (a), above (b) and upper left (c) is nearest to
// a + b - c, with ties going to the earlier one. For a = 10, b = 20, c = 12 the estimate is 18 and
// the distances are 8, 2 and 6, so the result is 20.
std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// A small independent PNG reader (8-bit RGBA only) that checks every CRC.
Png decode(const Bytes& file) {
  Png png;
  const Bytes sig = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(file.size() > 8 && Bytes(file.begin(), file.begin() + 8) == sig);
  Bytes idat;
  std::size_t at = 8;
  // Length, type and CRC take 12 bytes even in a chunk without data. Fewer leftover bytes end the
  // loop and then fail the check of `at` against the file size.
  while (at + 12 <= file.size()) {
    const std::uint32_t len = be32(file, at);
    const std::string type(file.begin() + at + 4, file.begin() + at + 8);
    EXPECT_LE(at + 12 + len, file.size());
    const uLong crc = crc32(0, file.data() + at + 4, len + 4);
    EXPECT_EQ(crc, be32(file, at + 8 + len)) << type;
    png.chunk_types.push_back(type);
    const Bytes data(file.begin() + at + 8, file.begin() + at + 8 + len);
    if (type == "IHDR") {
      png.width = be32(data, 0);
      png.height = be32(data, 4);
      png.depth = data[8];
      png.colour = data[9];
    } else if (type == "IDAT") {
      // PNG lets one zlib stream be spread over several IDAT chunks, so the parts are joined
      // before inflating.
      idat.insert(idat.end(), data.begin(), data.end());
    }
    at += 12 + len;
  }
  EXPECT_EQ(at, file.size());
  const std::size_t stride = png.width * 4;
  Bytes raw((stride + 1) * png.height);
  uLongf raw_len = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &raw_len, idat.data(), idat.size()), Z_OK);
  // uncompress also succeeds when the stream yields less than the buffer holds, so the length
  // needs its own check.
  EXPECT_EQ(raw_len, raw.size());
  png.rgba.assign(stride * png.height, 0);
  for (std::uint32_t y = 0; y < png.height; ++y) {
    const int filter = raw[y * (stride + 1)];
    for (std::size_t x = 0; x < stride; ++x) {
      const int v = raw[y * (stride + 1) + 1 + x];
      // The neighbours are bytes already rebuilt, one pixel (4 bytes) to the left or one row up,
      // and count as 0 outside the image. This is why rows go top to bottom and bytes left to
      // right.
      const int a = x >= 4 ? png.rgba[y * stride + x - 4] : 0;
      const int b = y > 0 ? png.rgba[(y - 1) * stride + x] : 0;
      const int c = x >= 4 && y > 0 ? png.rgba[(y - 1) * stride + x - 4] : 0;
      const int pred = filter == 0   ? 0
                       : filter == 1 ? a
                       : filter == 2 ? b
                       : filter == 3 ? (a + b) / 2
                                     : paeth(a, b, c);
      // The cast keeps the sum modulo 256, as PNG filtering defines it.
      png.rgba[y * stride + x] = static_cast<std::uint8_t>(v + pred);
    }
  }
  return png;
}

TEST(IconIco, DirectoryListsSixPngEntriesBackToBack) {
  const Bytes& ico = utils::icon::app_icon_ico();
  ASSERT_GE(ico.size(), 6u + 6 * 16);
  EXPECT_EQ(le16(ico, 0), 0u);
  EXPECT_EQ(le16(ico, 2), 1u);
  ASSERT_EQ(le16(ico, 4), 6u);
  const std::uint32_t sizes[] = {16, 32, 48, 64, 128, 256};
  // Starts at 102 and grows by each entry's size. Matching every offset rules out gaps and
  // overlaps, and the last check rules out bytes after the final image.
  std::uint32_t expected_offset = 6 + 6 * 16;
  for (int i = 0; i < 6; ++i) {
    const std::size_t e = 6 + 16 * i;
    SCOPED_TRACE("entry " + std::to_string(i));
    const std::uint32_t side = sizes[i] == 256 ? 0 : sizes[i];
    EXPECT_EQ(ico[e], side);
    EXPECT_EQ(ico[e + 1], side);
    EXPECT_EQ(ico[e + 2], 0);  // no palette
    EXPECT_EQ(ico[e + 3], 0);
    EXPECT_EQ(le16(ico, e + 4), 1u);   // planes
    EXPECT_EQ(le16(ico, e + 6), 32u);  // bits per pixel
    const std::uint32_t size = le32(ico, e + 8), offset = le32(ico, e + 12);
    EXPECT_EQ(offset, expected_offset);
    expected_offset += size;
    // Must stop the test on failure, because the slice below would otherwise reach past the
    // buffer.
    ASSERT_LE(std::size_t(offset) + size, ico.size());
    const Png png = decode(Bytes(ico.begin() + offset, ico.begin() + offset + size));
    EXPECT_EQ(png.width, sizes[i]);
    EXPECT_EQ(png.height, sizes[i]);
    EXPECT_EQ(png.depth, 8);
    EXPECT_EQ(png.colour, 6);
    EXPECT_EQ(png.rgba, utils::icon::ico_image_rgba(sizes[i]));
    const std::vector<std::string> head(png.chunk_types.begin(), png.chunk_types.begin() + 4);
    EXPECT_EQ(head, (std::vector<std::string>{"IHDR", "sRGB", "gAMA", "pHYs"}));
    EXPECT_EQ(png.chunk_types.back(), "IEND");
  }
  EXPECT_EQ(expected_offset, ico.size());
}

TEST(IconIco, ImagesHaveTheTwoRingsAroundTheIconColour) {
  for (std::uint32_t n : utils::icon::kIcoSizes) {
    SCOPED_TRACE("size " + std::to_string(n));
    const Bytes px = utils::icon::ico_image_rgba(n);
    ASSERT_EQ(px.size(), std::size_t(n) * n * 4);
    auto at = [&](std::uint32_t x, std::uint32_t y) {
      const std::uint8_t* p = &px[(std::size_t(y) * n + x) * 4];
      return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    // outer ring: dark, partly transparent
    for (std::uint32_t i = 0; i < n; ++i) {
      for (auto p : {at(i, 0), at(0, i), at(i, n - 1), at(n - 1, i)}) {
        // The outer ring is checked against ranges, not exact values, so small changes of its
        // shade pass; the drawn alpha 0xE6 lies between the limits.
        EXPECT_GE(p[3], 0xDC);
        EXPECT_LE(p[3], 0xF4);
        EXPECT_LE(std::abs(p[0] - 0x18) + std::abs(p[1] - 0x18) + std::abs(p[2] - 0x1E), 6);
      }
    }
    const std::vector<int> ring = {0x19, 0x19, 0x1F, 255}, corner = {0x1A, 0x1A, 0x20, 255},
                           inside = {0x18, 0x18, 0x1E, 255};
    EXPECT_EQ(at(1, 1), corner);
    EXPECT_EQ(at(n - 2, 1), corner);
    EXPECT_EQ(at(1, n - 2), corner);
    EXPECT_EQ(at(n - 2, n - 2), corner);
    // Leaves out the corners, which were checked above and are a step brighter. For n = 16, i runs
    // from 2 to 13.
    for (std::uint32_t i = 2; i < n - 2; ++i) {
      EXPECT_EQ(at(i, 1), ring);
      EXPECT_EQ(at(1, i), ring);
      EXPECT_EQ(at(i, n - 2), ring);
      EXPECT_EQ(at(n - 2, i), ring);
    }
    for (std::uint32_t y = 2; y < n - 2; ++y)
      for (std::uint32_t x = 2; x < n - 2; ++x) ASSERT_EQ(at(x, y), inside) << x << "," << y;
  }
}

}  // namespace
