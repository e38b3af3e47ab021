/*
 * Turns raw RGBA pixels into PNG bytes held in memory. encode_png checks the sizes, puts a filter
 * byte before each row, compresses all rows in one zlib call and hands the pieces to put_chunk,
 * which frames them with a length and a checksum. solid_rgba supplies a one-colour pixel buffer;
 * app_icon_png feeds it to encode_png and keeps the result.
 */
#include "utils/icon.h"

#include <zlib.h>

#include <string_view>

namespace utils::icon {
namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// Appends one chunk: length, type, data, and the CRC over type and data.
void put_chunk(std::vector<std::uint8_t>& out, std::string_view type,
               std::span<const std::uint8_t> data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  // An index, not a pointer: the inserts below may reallocate the buffer. The checksum starts
  // here, after the length.
  const std::size_t type_at = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32_z(crc, out.data() + type_at, out.size() - type_at);
  put_u32(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> rgba) {
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
  // A 3 x 1 image needs 12 bytes, so a 16-byte span is refused.
  if (width == 0 || height == 0 || rgba.size() != row_bytes * height) return {};

  // Every row with filter type 0 (none): the icons are flat areas, which deflate handles well.
  std::vector<std::uint8_t> raw;
  // One extra byte per row for the filter type: 512 x 512 pixels give (2048 + 1) * 512 = 1049088
  // bytes.
  raw.reserve((row_bytes + 1) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    const auto row = rgba.subspan(row_bytes * y, row_bytes);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  // Goes into compress2 as the buffer's capacity and comes back as the length used, hence the trim
  // before the data is put in its chunk.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    return {};
  }
  packed.resize(packed_size);

  std::vector<std::uint8_t> header;
  put_u32(header, width);
  put_u32(header, height);
  // bit depth 8, colour type 6 (RGBA), deflate, adaptive filtering, not interlaced
  header.insert(header.end(), {8, 6, 0, 0, 0});

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", {});
  return png;
}

std::vector<std::uint8_t> solid_rgba(std::uint32_t width, std::uint32_t height, std::uint8_t r,
                                     std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) {
    px[i] = r;
    px[i + 1] = g;
    px[i + 2] = b;
    px[i + 3] = a;
  }
  return px;
}

const std::vector<std::uint8_t>& app_icon_png() {
  static const std::vector<std::uint8_t> png =
      encode_png(512, 512, solid_rgba(512, 512, kIconRed, kIconGreen, kIconBlue, 255));
  return png;
}

}  // namespace utils::icon
