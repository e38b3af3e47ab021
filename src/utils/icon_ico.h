// The application icon as a Windows icon file: six PNG-coded sizes from 16 to 256 pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace utils::icon {

// The pixel sizes of the icon file's images, in file order.
inline constexpr std::uint32_t kIcoSizes[] = {16, 32, 48, 64, 128, 256};

// One size of the icon, n x n RGBA pixels: #18181E inside a one-pixel ring of #19191F (its
// corners #1A1A20), inside an outermost ring of the icon colour at alpha 0xE6.
std::vector<std::uint8_t> ico_image_rgba(std::uint32_t n);

// The ICO file (type 1) with one PNG-coded entry per size of kIcoSizes, each PNG carrying
// sRGB, gAMA and pHYs chunks. Made on first use; thread-safe.
const std::vector<std::uint8_t>& app_icon_ico();

}  // namespace utils::icon
