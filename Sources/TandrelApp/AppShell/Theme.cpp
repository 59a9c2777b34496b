#include "TandrelApp/AppShell/Theme.hpp"

namespace tandrel {

std::optional<std::string> Theme::accentOverrideHex;
// The defaults of the settings record, until the first saved change.
std::string Theme::pillGlassStyleRaw = "lens";
bool Theme::showEqualizer = false;

void Theme::apply(const AppConfig& config)
{
    // An exact comparison: the same colour in capitals or with "#" is an override.
    accentOverrideHex = config.recordingColorHex == "1e1e2e" ? std::nullopt : std::optional(config.recordingColorHex);
    pillGlassStyleRaw = config.pillGlassStyle;
    showEqualizer = config.showEqualizer;
}

}  // namespace tandrel
