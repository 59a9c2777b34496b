#pragma once

#include <QColor>
#include <QObject>

#include <functional>
#include <optional>

#include "Platform/Bus/DesktopAppearance.hpp"
#include "TandrelApp/AppShell/AppState.hpp"

namespace tandrel {

// The palette every view draws with, in the light or the dark scheme: the setting
// "appearance_preference" forces one; "system" follows the desktop's settings portal, and
// without the portal's word the lightness of the application palette's window colour. Fills are
// flat: the window materials are plain colours. Main thread only.
class ThemeModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isDark READ isDark NOTIFY schemeChanged)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
    Q_PROPERTY(QColor backgroundDeep READ backgroundDeep NOTIFY schemeChanged)
    Q_PROPERTY(QColor backgroundBase READ backgroundBase NOTIFY schemeChanged)
    Q_PROPERTY(QColor backgroundBorder READ backgroundBorder NOTIFY schemeChanged)
    Q_PROPERTY(QColor backgroundRaised READ backgroundRaised NOTIFY schemeChanged)
    Q_PROPERTY(QColor backgroundHover READ backgroundHover NOTIFY schemeChanged)
    Q_PROPERTY(QColor surfacePrimary READ surfacePrimary NOTIFY schemeChanged)
    Q_PROPERTY(QColor surfaceSelected READ surfaceSelected NOTIFY schemeChanged)
    Q_PROPERTY(QColor surfaceBorder READ surfaceBorder NOTIFY schemeChanged)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY schemeChanged)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY schemeChanged)
    Q_PROPERTY(QColor textTertiary READ textTertiary NOTIFY schemeChanged)
    Q_PROPERTY(QColor accent READ accent NOTIFY accentChanged)
    Q_PROPERTY(QColor recording READ recording CONSTANT)
    Q_PROPERTY(QColor recordRed READ recordRed CONSTANT)
    Q_PROPERTY(QColor success READ success CONSTANT)
    Q_PROPERTY(QColor recordButtonAccent READ recordButtonAccent NOTIFY schemeChanged)

public:
    // `paletteIsDark` reads the application palette; it decides only while neither the setting
    // nor the portal does.
    ThemeModel(const AppState& state, std::function<bool()> paletteIsDark, QObject* parent = nullptr);

    // The portal's latest word, on the main thread.
    void setDesktopAppearance(const platform::DesktopAppearance& appearance);
    // The application palette changed.
    void paletteChanged() { refresh(); }

    bool isDark() const { return isDark_; }
    bool reduceMotion() const { return desktop_.enableAnimations == false; }
    QColor backgroundDeep() const { return adaptive(0x18181A, 0xF7F7F7); }
    QColor backgroundBase() const { return adaptive(0x1E1E21, 0xFFFFFF); }
    QColor backgroundBorder() const { return adaptive(0x2A2A2D, 0xF0F0F0); }
    QColor backgroundRaised() const { return adaptiveAlpha(0.055, 0.04); }
    QColor backgroundHover() const { return adaptiveAlpha(0.09, 0.06); }
    QColor surfacePrimary() const { return adaptiveAlpha(0.1, 0.06); }
    QColor surfaceSelected() const { return adaptiveAlpha(0.16, 0.08); }
    QColor surfaceBorder() const { return adaptiveAlpha(0.08, 0.1); }
    QColor textPrimary() const { return adaptiveAlpha(0.95, 0.9); }
    QColor textSecondary() const { return adaptiveAlpha(0.58, 0.5); }
    QColor textTertiary() const { return adaptiveAlpha(0.36, 0.35); }
    // The configured override in both schemes, else the scheme's default accent.
    QColor accent() const;
    static QColor recording() { return QColor(0xFB, 0x59, 0x2C); }
    static QColor recordRed() { return QColor(0xFF, 0x45, 0x3A); }
    static QColor success() { return QColor(0x00, 0xB0, 0x00); }
    QColor recordButtonAccent() const { return adaptive(0x39211A, 0xFEE6DF); }

Q_SIGNALS:
    void schemeChanged();
    void reduceMotionChanged();
    void accentChanged();

private:
    void refresh();
    QColor adaptive(QRgb dark, QRgb light) const { return QColor(isDark_ ? dark : light); }
    // White in the dark scheme, black in the light one, at the scheme's alpha.
    QColor adaptiveAlpha(double darkAlpha, double lightAlpha) const;

    const AppState& state_;
    std::function<bool()> paletteIsDark_;
    platform::DesktopAppearance desktop_;
    bool isDark_ = false;
    QColor accent_;
};

}  // namespace tandrel
