#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TandrelApp/Configuration/AppConfig.hpp"

namespace tandrel {

// The process-wide appearance values that the views read. Only the settings write path sets
// them, after every saved change. Main thread only.
struct Theme {
    // The accent colour's override; none means the default accent.
    static std::optional<std::string> accentOverrideHex;
    static std::string pillGlassStyleRaw;
    static bool showEqualizer;

    // "recording_color_hex" overrides the accent unless it is exactly the default "1e1e2e".
    static void apply(const AppConfig& config);
    static std::optional<std::string> accentOverrideHexFor(const AppConfig& config);

    // The override's colour as 0xRRGGBB: the text without its "#" characters read as one
    // hexadecimal number, of which the low 24 bits count (so "FFF" is 0x000FFF). None for an
    // absent, empty or unreadable text, which leaves the default accent.
    static std::optional<std::uint32_t> accentOverrideRGB(const std::optional<std::string>& hex);
};

}  // namespace tandrel
