// The application's icon pictures, made by our own code: a small PNG writer (8-bit RGBA, not
// interlaced, the image data as one zlib stream) and the 512 x 512 application icon.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace utils::icon {

// The icon colour #18181E, fully opaque.
inline constexpr std::uint8_t kIconRed = 0x18;
inline constexpr std::uint8_t kIconGreen = 0x18;
inline constexpr std::uint8_t kIconBlue = 0x1E;

// Encodes `rgba` (width * height * 4 bytes, rows top to bottom, no padding) as a PNG file.
// Returns an empty vector when the sizes do not match or a dimension is 0.
std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height,
                                     std::span<const std::uint8_t> rgba);

// width * height pixels, each of the colour (r, g, b, a).
std::vector<std::uint8_t> solid_rgba(std::uint32_t width, std::uint32_t height, std::uint8_t r,
                                     std::uint8_t g, std::uint8_t b, std::uint8_t a);

// The 512 x 512 application icon, every pixel #18181E and opaque: the window icon, the page's
// "/icon.png" and a generated project's icons/icon.png. Made on first use; thread-safe.
const std::vector<std::uint8_t>& app_icon_png();

}  // namespace utils::icon
