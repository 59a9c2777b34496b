#include "TandrelApp/AppShell/StatusBarMenuBuilder.hpp"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

std::string truncateForMenu(const std::string& text, std::size_t limit)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    const QString joined = QString::fromStdString(text).split(whitespace, Qt::SkipEmptyParts).join(QLatin1Char(' '));
    const std::u32string characters = joined.toStdU32String();
    if (characters.size() <= limit) {
        return joined.toStdString();
    }
    const std::u32string head = characters.substr(0, limit - 3);
    return trimmedWhitespace(QString::fromStdU32String(head).toStdString()) + "...";
}

std::string formatTimeUntil(long minutes)
{
    if (minutes < 60) {
        return std::to_string(minutes) + "m";
    }
    if (minutes % 60 == 0) {
        return std::to_string(minutes / 60) + "h";
    }
    return std::to_string(minutes / 60) + "h " + std::to_string(minutes % 60) + "m";
}

std::vector<StatusBarMenuEntry> buildStatusBarMenu(const StatusBarMenuInputs& inputs)
{
    std::vector<StatusBarMenuEntry> menu;
    auto item = [](std::string title, StatusBarAction action, bool enabled = true) {
        return StatusBarMenuEntry{std::move(title), action, enabled, false, {}, {}};
    };
    menu.push_back(item("Open " + inputs.displayName, StatusBarAction::openHistoryWindow));
    if (inputs.meetingRecordingActive) {
        menu.push_back(item(inputs.meetingRecordingPaused ? "Resume Meeting Recording" : "Pause Meeting Recording",
                            StatusBarAction::toggleMeetingRecordingPause));
        menu.push_back(item("Stop Meeting Recording", StatusBarAction::toggleMeetingRecording));
        menu.push_back(item("Discard Meeting Recording...", StatusBarAction::discardMeetingWithConfirmation));
    } else {
        menu.push_back(item("Start Meeting Recording", StatusBarAction::toggleMeetingRecording));
    }
    menu.push_back(StatusBarMenuEntry::separator());

    StatusBarMenuEntry recent = item("Recent Dictations", StatusBarAction::none);
    for (std::size_t index = 0; index < inputs.recentDictations.size() && index < 10; ++index) {
        StatusBarMenuEntry dictation = item(truncateForMenu(inputs.recentDictations[index], 54),
                                            StatusBarAction::copyRecentDictation);
        dictation.payload = inputs.recentDictations[index];
        recent.submenu.push_back(std::move(dictation));
    }
    if (recent.submenu.empty()) {
        recent.submenu.push_back(item("No dictations yet", StatusBarAction::none, false));
    }
    menu.push_back(std::move(recent));
    menu.push_back(StatusBarMenuEntry::separator());

    if (inputs.localAPIProblem) {
        menu.push_back(item(*inputs.localAPIProblem, StatusBarAction::none, false));
    }
    menu.push_back(item("Settings\u2026", StatusBarAction::openSettingsTab));
    menu.push_back(item(inputs.displayName + " v" + inputs.version, StatusBarAction::none, false));
    if (inputs.updatesUnavailableReason) {
        menu.push_back(item(*inputs.updatesUnavailableReason, StatusBarAction::none, false));
    } else {
        menu.push_back(item("Check for Updates\u2026", StatusBarAction::checkForUpdates, inputs.updatesConfigured));
    }
    menu.push_back(StatusBarMenuEntry::separator());
    menu.push_back(item("Quit", StatusBarAction::quitApp));
    return menu;
}

}  // namespace tandrel
