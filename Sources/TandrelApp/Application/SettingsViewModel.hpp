#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

#include "TandrelApp/Application/SettingsPanes.hpp"

namespace tandrel {

class AppState;
class DashboardActions;
class SettingsPaneChanges;

// The settings screen as its views see it: the selected pane with its heading, the sidebar's
// rows, and the general pane's settings read from the published configuration. Each control
// hands its change to the settings write path; the view shows the saved value once it is
// published again. The selected pane outlives the screen. Main thread only; the state, the
// actions and the changes outlive it.
class SettingsViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selectedPane READ selectedPane NOTIFY selectedPaneChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY selectedPaneChanged)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY selectedPaneChanged)
    // A list of groups, each a list of {id, title, icon} rows.
    Q_PROPERTY(QVariantList sidebarGroups READ sidebarGroups CONSTANT)

    // Start-up card.
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY configChanged)
    Q_PROPERTY(bool openDashboardOnLaunch READ openDashboardOnLaunch NOTIFY configChanged)
    Q_PROPERTY(bool showNextMeetingInMenuBar READ showNextMeetingInMenuBar NOTIFY configChanged)

    // "Recording Indicator" card: which rows show and what their controls show.
    Q_PROPERTY(bool showFloatingIndicator READ showFloatingIndicator NOTIFY configChanged)
    Q_PROPERTY(bool showsRecorderStyle READ showsRecorderStyle NOTIFY configChanged)
    Q_PROPERTY(bool showsIndicatorPosition READ showsIndicatorPosition NOTIFY configChanged)
    Q_PROPERTY(bool showsEqualizer READ showsEqualizer NOTIFY configChanged)
    Q_PROPERTY(QString recorderStyleTitle READ recorderStyleTitle NOTIFY configChanged)
    Q_PROPERTY(QString indicatorPositionTitle READ indicatorPositionTitle NOTIFY configChanged)
    Q_PROPERTY(QStringList indicatorPositionOptions READ indicatorPositionOptions NOTIFY configChanged)
    Q_PROPERTY(bool showEqualizer READ showEqualizer NOTIFY configChanged)

    // "Appearance" section.
    Q_PROPERTY(QString appearancePreference READ appearancePreference NOTIFY configChanged)
    Q_PROPERTY(QString appearanceTitle READ appearanceTitle NOTIFY configChanged)
    Q_PROPERTY(QString appIcon READ appIcon NOTIFY configChanged)
    Q_PROPERTY(bool showsPillGlass READ showsPillGlass NOTIFY configChanged)
    Q_PROPERTY(QString pillGlassStyle READ pillGlassStyle NOTIFY configChanged)
    Q_PROPERTY(QString pillGlassStyleTitle READ pillGlassStyleTitle NOTIFY configChanged)
    Q_PROPERTY(QString accentColor READ accentColor NOTIFY configChanged)
    Q_PROPERTY(bool soundEnabled READ soundEnabled NOTIFY configChanged)

    // The fixed choices, each a list of {id, label}.
    Q_PROPERTY(QVariantList themeChoices READ themeChoices CONSTANT)
    Q_PROPERTY(QVariantList appIconChoices READ appIconChoices CONSTANT)
    Q_PROPERTY(QVariantList accentColorChoices READ accentColorChoices CONSTANT)
    Q_PROPERTY(QVariantList pillGlassStyleChoices READ pillGlassStyleChoices CONSTANT)
    Q_PROPERTY(QVariantList recorderStyleChoices READ recorderStyleChoices CONSTANT)

public:
    // `anyScreenHasTopPanel` answers, each time the indicator rows are read, whether a screen
    // reserves a strip along its top edge: the island then has its bar to sit in.
    SettingsViewModel(AppState& state, DashboardActions& actions, SettingsPaneChanges& changes,
                      std::function<bool()> anyScreenHasTopPanel, QObject* parent = nullptr);

    SettingsPane pane() const { return selected_; }
    QString selectedPane() const;
    QString heading() const;
    QString subtitle() const;
    static QVariantList sidebarGroups();

    bool launchAtLogin() const;
    bool openDashboardOnLaunch() const;
    bool showNextMeetingInMenuBar() const;
    bool showFloatingIndicator() const;
    bool showsRecorderStyle() const;
    bool showsIndicatorPosition() const;
    bool showsEqualizer() const;
    QString recorderStyleTitle() const;
    QString indicatorPositionTitle() const;
    QStringList indicatorPositionOptions() const;
    bool showEqualizer() const;
    QString appearancePreference() const;
    QString appearanceTitle() const;
    QString appIcon() const;
    bool showsPillGlass() const;
    QString pillGlassStyle() const;
    QString pillGlassStyleTitle() const;
    QString accentColor() const;
    bool soundEnabled() const;

    static QVariantList themeChoices();
    static QVariantList appIconChoices();
    static QVariantList accentColorChoices();
    static QVariantList pillGlassStyleChoices();
    static QVariantList recorderStyleChoices();

    // A sidebar row: selects its pane; the pane already shown is not selected again.
    Q_INVOKABLE void selectPane(const QString& rawValue);
    // Takes over a pane another part of the application asked for. A request for the templates
    // opens the main window's Templates tab instead; a text that names no pane stays and is ignored.
    Q_INVOKABLE void consumePendingSettingsPane();

    Q_INVOKABLE void setLaunchAtLogin(bool enabled);
    Q_INVOKABLE void setOpenDashboardOnLaunch(bool enabled);
    Q_INVOKABLE void setShowNextMeetingInMenuBar(bool enabled);
    Q_INVOKABLE void setShowFloatingIndicator(bool enabled);
    Q_INVOKABLE void selectRecorderStyle(const QString& id);
    Q_INVOKABLE void selectIndicatorPosition(const QString& title);
    Q_INVOKABLE void setShowEqualizer(bool enabled);
    // By stored value: "system", "light" or "dark".
    Q_INVOKABLE void selectAppearancePreference(const QString& id);
    Q_INVOKABLE void selectAppIcon(const QString& id);
    Q_INVOKABLE void selectPillGlassStyle(const QString& id);
    Q_INVOKABLE void selectAccentColor(const QString& hex);
    Q_INVOKABLE void setSoundEnabled(bool enabled);

Q_SIGNALS:
    void selectedPaneChanged();
    void configChanged();

private:
    AppState& state_;
    DashboardActions& actions_;
    SettingsPaneChanges& changes_;
    std::function<bool()> anyScreenHasTopPanel_;
    SettingsPane selected_ = SettingsPane::general;
};

}  // namespace tandrel
