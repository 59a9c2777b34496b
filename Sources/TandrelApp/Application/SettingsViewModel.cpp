#include "TandrelApp/Application/SettingsViewModel.hpp"

#include <QVariantMap>

#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/Application/SettingsPaneChanges.hpp"
#include "TandrelApp/Configuration/SettingsPaneChoices.hpp"
#include "TandrelApp/LibraryViews/DashboardActions.hpp"

namespace tandrel {

namespace {

QString settingsText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

template <typename Choices>
QVariantList settingsChoiceList(const Choices& choices)
{
    QVariantList list;
    for (const SettingsPaneChoices::Choice& choice : choices) {
        list.push_back(QVariantMap{{"id", settingsText(choice.id)}, {"label", settingsText(choice.label)}});
    }
    return list;
}

}  // namespace

SettingsViewModel::SettingsViewModel(AppState& state, DashboardActions& actions, SettingsPaneChanges& changes,
                                     std::function<bool()> anyScreenHasTopPanel, QObject* parent)
    : QObject(parent), state_(state), actions_(actions), changes_(changes),
      anyScreenHasTopPanel_(std::move(anyScreenHasTopPanel))
{
    connect(&state_, &AppState::configChanged, this, &SettingsViewModel::configChanged);
    connect(&state_, &AppState::pendingSettingsPaneChanged, this, &SettingsViewModel::consumePendingSettingsPane);
}

QString SettingsViewModel::selectedPane() const { return settingsText(SettingsPanes::info(selected_).rawValue); }

QString SettingsViewModel::heading() const { return settingsText(SettingsPanes::heading(selected_).value_or("")); }

QString SettingsViewModel::subtitle() const { return settingsText(SettingsPanes::subtitle(selected_)); }

QVariantList SettingsViewModel::sidebarGroups()
{
    QVariantList groups;
    for (const auto& group : SettingsPanes::sidebarGroups) {
        QVariantList rows;
        for (const std::optional<SettingsPane>& pane : group) {
            if (!pane) {
                continue;
            }
            const SettingsPaneInfo& info = SettingsPanes::info(*pane);
            rows.push_back(QVariantMap{{"id", settingsText(info.rawValue)},
                                       {"title", settingsText(info.title)},
                                       {"icon", settingsText(info.icon)}});
        }
        groups.push_back(rows);
    }
    return groups;
}

bool SettingsViewModel::launchAtLogin() const { return state_.config().launchAtLogin; }
bool SettingsViewModel::openDashboardOnLaunch() const { return state_.config().openDashboardOnLaunch; }
bool SettingsViewModel::showNextMeetingInMenuBar() const { return state_.config().showNextMeetingInMenuBar; }
bool SettingsViewModel::showFloatingIndicator() const { return state_.config().showFloatingIndicator; }

bool SettingsViewModel::showsRecorderStyle() const
{
    return SettingsPaneChoices::indicatorRows(state_.config().recorderUIStyle, anyScreenHasTopPanel_()).recorderStyle;
}

bool SettingsViewModel::showsIndicatorPosition() const
{
    return SettingsPaneChoices::indicatorRows(state_.config().recorderUIStyle, anyScreenHasTopPanel_()).indicatorPosition;
}

bool SettingsViewModel::showsEqualizer() const
{
    return SettingsPaneChoices::indicatorRows(state_.config().recorderUIStyle, anyScreenHasTopPanel_()).equalizer;
}

bool SettingsViewModel::showsPillGlass() const
{
    return SettingsPaneChoices::indicatorRows(state_.config().recorderUIStyle, anyScreenHasTopPanel_()).pillGlass;
}

QString SettingsViewModel::recorderStyleTitle() const
{
    // The floating pill where it is in use; a top bar takes the island for every other style.
    const auto& choices = SettingsPaneChoices::recorderStyleChoices;
    return settingsText(showsIndicatorPosition() ? choices[0].label : choices[1].label);
}

QString SettingsViewModel::indicatorPositionTitle() const
{
    const IndicatorAnchor anchor = state_.config().indicatorAnchor;
    return settingsText(anchor == IndicatorAnchor::custom ? SettingsPaneChoices::customIndicatorPositionLabel
                                                          : SettingsPaneChoices::indicatorAnchorTitle(anchor));
}

QStringList SettingsViewModel::indicatorPositionOptions() const
{
    QStringList options;
    for (const std::string& entry : SettingsPaneChoices::indicatorPositionMenuEntries(state_.config().indicatorAnchor)) {
        options.push_back(QString::fromStdString(entry));
    }
    return options;
}

bool SettingsViewModel::showEqualizer() const { return state_.config().showEqualizer; }

QString SettingsViewModel::appearancePreference() const { return settingsText(rawValue(state_.config().appearancePreference)); }

QString SettingsViewModel::appearanceTitle() const
{
    return settingsText(SettingsPaneChoices::appearancePreferenceTitle(state_.config().appearancePreference));
}

QString SettingsViewModel::appIcon() const { return settingsText(SettingsPaneChoices::resolvedAppIconID(state_.config().appIcon)); }

QString SettingsViewModel::pillGlassStyle() const
{
    return settingsText(SettingsPaneChoices::selectedPillGlassStyleID(state_.config().pillGlassStyle));
}

QString SettingsViewModel::pillGlassStyleTitle() const
{
    const std::string_view id = SettingsPaneChoices::selectedPillGlassStyleID(state_.config().pillGlassStyle);
    for (const SettingsPaneChoices::Choice& choice : SettingsPaneChoices::pillGlassStyleChoices) {
        if (choice.id == id) {
            return settingsText(choice.label);
        }
    }
    return {};
}

QString SettingsViewModel::accentColor() const
{
    return QString::fromStdString(SettingsPaneChoices::selectedAccentColorHex(state_.config().recordingColorHex));
}

bool SettingsViewModel::soundEnabled() const { return state_.config().soundEnabled; }

QVariantList SettingsViewModel::themeChoices()
{
    QVariantList list;
    for (const AppearancePreference preference : allAppearancePreferenceCases) {
        list.push_back(QVariantMap{{"id", settingsText(rawValue(preference))},
                                   {"label", settingsText(SettingsPaneChoices::appearancePreferenceTitle(preference))}});
    }
    return list;
}

QVariantList SettingsViewModel::appIconChoices()
{
    QVariantList list = settingsChoiceList(SettingsPaneChoices::appIconChoices);
    // The default icon's tooltip says so.
    for (QVariant& entry : list) {
        QVariantMap map = entry.toMap();
        const bool isDefault = map["id"].toString() == settingsText(SettingsPaneChoices::defaultAppIconID);
        map["tooltip"] = map["label"].toString() + (isDefault ? QStringLiteral(" (Default)") : QString());
        entry = map;
    }
    return list;
}

QVariantList SettingsViewModel::accentColorChoices() { return settingsChoiceList(SettingsPaneChoices::accentColorChoices); }

QVariantList SettingsViewModel::pillGlassStyleChoices() { return settingsChoiceList(SettingsPaneChoices::pillGlassStyleChoices); }

QVariantList SettingsViewModel::recorderStyleChoices() { return settingsChoiceList(SettingsPaneChoices::recorderStyleChoices); }

void SettingsViewModel::selectPane(const QString& rawValue)
{
    const std::optional<SettingsPane> pane = SettingsPanes::paneNamed(rawValue.toStdString());
    if (!pane || *pane == selected_) {
        return;
    }
    selected_ = *pane;
    Q_EMIT selectedPaneChanged();
}

void SettingsViewModel::consumePendingSettingsPane()
{
    const std::optional<std::string>& pending = state_.pendingSettingsPane();
    if (!pending) {
        return;
    }
    const std::optional<SettingsPane> pane = SettingsPanes::paneNamed(*pending);
    if (!pane) {
        return;
    }
    if (*pane == SettingsPane::templates) {
        state_.setPendingSettingsPane(std::nullopt);
        actions_.clearSearch();
        if (state_.selectedTab() != DashboardTab::templates) {
            state_.setSelectedTab(DashboardTab::templates);
        }
        return;
    }
    const SettingsPane target = SettingsPanes::effective(*pane);
    if (target != selected_) {
        selected_ = target;
        Q_EMIT selectedPaneChanged();
    }
    state_.setPendingSettingsPane(std::nullopt);
}

void SettingsViewModel::setLaunchAtLogin(bool enabled) { changes_.setLaunchAtLogin(enabled); }
void SettingsViewModel::setOpenDashboardOnLaunch(bool enabled) { changes_.setOpenDashboardOnLaunch(enabled); }
void SettingsViewModel::setShowNextMeetingInMenuBar(bool enabled) { changes_.setShowNextMeetingInMenuBar(enabled); }
void SettingsViewModel::setShowFloatingIndicator(bool enabled) { changes_.setShowFloatingIndicator(enabled); }
void SettingsViewModel::selectRecorderStyle(const QString& id) { changes_.selectRecorderStyle(id.toStdString()); }
void SettingsViewModel::selectIndicatorPosition(const QString& title) { changes_.selectIndicatorPosition(title.toStdString()); }
void SettingsViewModel::setShowEqualizer(bool enabled) { changes_.setShowEqualizer(enabled); }

void SettingsViewModel::selectAppearancePreference(const QString& id)
{
    if (const std::optional<AppearancePreference> preference = fromRawValue<AppearancePreference>(id.toStdString())) {
        changes_.selectAppearancePreference(*preference);
    }
}

void SettingsViewModel::selectAppIcon(const QString& id) { changes_.selectAppIcon(id.toStdString()); }
void SettingsViewModel::selectPillGlassStyle(const QString& id) { changes_.selectPillGlassStyle(id.toStdString()); }
void SettingsViewModel::selectAccentColor(const QString& hex) { changes_.selectAccentColor(hex.toStdString()); }
void SettingsViewModel::setSoundEnabled(bool enabled) { changes_.setSoundEnabled(enabled); }

}  // namespace tandrel
