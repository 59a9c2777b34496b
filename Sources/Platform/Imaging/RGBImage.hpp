#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tandrel::platform {

// An image as three bytes a pixel (red, green, blue), rows top to bottom without padding.
struct RGBImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 3 bytes

    std::size_t bytesPerLine() const { return static_cast<std::size_t>(width) * 3; }
};

}  // namespace tandrel::platform
