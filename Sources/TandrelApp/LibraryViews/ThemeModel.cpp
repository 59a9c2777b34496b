#include "TandrelApp/LibraryViews/ThemeModel.hpp"

#include "TandrelApp/AppShell/Theme.hpp"

namespace tandrel {

ThemeModel::ThemeModel(const AppState& state, std::function<bool()> paletteIsDark, QObject* parent)
    : QObject(parent), state_(state), paletteIsDark_(std::move(paletteIsDark))
{
    connect(&state_, &AppState::configChanged, this, &ThemeModel::refresh);
    refresh();
}

void ThemeModel::setDesktopAppearance(const platform::DesktopAppearance& appearance)
{
    const bool motionWas = reduceMotion();
    desktop_ = appearance;
    if (reduceMotion() != motionWas) {
        Q_EMIT reduceMotionChanged();
    }
    refresh();
}

QColor ThemeModel::accent() const { return accent_; }

QColor ThemeModel::adaptiveAlpha(double darkAlpha, double lightAlpha) const
{
    QColor color = isDark_ ? QColor(Qt::white) : QColor(Qt::black);
    color.setAlphaF(static_cast<float>(isDark_ ? darkAlpha : lightAlpha));
    return color;
}

void ThemeModel::refresh()
{
    const AppConfig& config = state_.config();
    bool dark = false;
    switch (config.appearancePreference) {
        case AppearancePreference::dark: dark = true; break;
        case AppearancePreference::light: dark = false; break;
        case AppearancePreference::system:
            if (desktop_.colorScheme == platform::DesktopAppearance::ColorScheme::dark) {
                dark = true;
            } else if (desktop_.colorScheme == platform::DesktopAppearance::ColorScheme::light) {
                dark = false;
            } else {
                dark = paletteIsDark_ && paletteIsDark_();
            }
            break;
    }
    const bool schemeFlipped = dark != isDark_;
    isDark_ = dark;
    const std::optional<std::uint32_t> rgb = Theme::accentOverrideRGB(Theme::accentOverrideHexFor(config));
    const QColor accent = rgb ? QColor(static_cast<QRgb>(*rgb)) : adaptive(0x4C8DFF, 0x377AFF);
    const bool accentMoved = accent != accent_;
    accent_ = accent;
    if (schemeFlipped) {
        Q_EMIT schemeChanged();
    }
    if (accentMoved) {
        Q_EMIT accentChanged();
    }
}

}  // namespace tandrel
