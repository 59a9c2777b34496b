#include "TandrelApp/AppShell/Theme.hpp"

#include <charconv>

namespace tandrel {

std::optional<std::string> Theme::accentOverrideHex;
// The defaults of the settings record, until the first saved change.
std::string Theme::pillGlassStyleRaw = "lens";
bool Theme::showEqualizer = false;

void Theme::apply(const AppConfig& config)
{
    accentOverrideHex = accentOverrideHexFor(config);
    pillGlassStyleRaw = config.pillGlassStyle;
    showEqualizer = config.showEqualizer;
}

std::optional<std::string> Theme::accentOverrideHexFor(const AppConfig& config)
{
    // An exact comparison: the same colour in capitals or with "#" is an override.
    return config.recordingColorHex == "1e1e2e" ? std::nullopt : std::optional(config.recordingColorHex);
}

std::optional<std::uint32_t> Theme::accentOverrideRGB(const std::optional<std::string>& hex)
{
    if (!hex) {
        return std::nullopt;
    }
    std::string digits;
    for (const char character : *hex) {
        if (character != '#') {
            digits += character;
        }
    }
    std::string_view number = digits;
    if (number.starts_with('+')) {
        number.remove_prefix(1);
    }
    if (number.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value, 16);
    if (error != std::errc() || end != number.data() + number.size()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value & 0xFFFFFFu);
}

}  // namespace tandrel
