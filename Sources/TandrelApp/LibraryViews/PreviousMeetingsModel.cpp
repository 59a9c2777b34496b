#include "TandrelApp/LibraryViews/PreviousMeetingsModel.hpp"

#include <QFileInfo>

#include "TandrelApp/LibraryViews/MeetingHistoryGrouping.hpp"
#include "TandrelApp/MeetingRecording/MeetingAudioImport.hpp"

namespace tandrel {

PreviousMeetingsModel::PreviousMeetingsModel(AppState& state, MeetingLibraryActions& actions, Environment environment,
                                             QObject* parent)
    : MeetingRowListModel(parent), state_(state), actions_(actions), environment_(std::move(environment))
{
    for (const auto signal : {&AppState::meetingRowsChanged, &AppState::selectedFolderIDChanged,
                              &AppState::meetingParticipantLabelsByIDChanged}) {
        connect(&state_, signal, this, &PreviousMeetingsModel::refresh);
    }
    refresh();
}

void PreviousMeetingsModel::refresh()
{
    std::vector<MeetingRecord> shown;
    for (const MeetingRecord& meeting : state_.meetingRows()) {
        if (meeting.status != MeetingStatus::recording) {
            shown.push_back(meeting);
        }
    }
    const MeetingLibraryCalendar calendar = environment_.calendar();
    std::vector<MeetingListRow> next;
    for (const MeetingHistorySection& section : MeetingHistoryGrouping::sections(shown, environment_.now(), calendar)) {
        const QString id = QString::fromStdString(section.id);
        const QString title = QString::fromStdString(section.title);
        for (const MeetingRecord& meeting : section.meetings) {
            MeetingListRow row = MeetingListRow::make(meeting, state_, id, title, calendar);
            row.canDelete = actions_.canDeleteMeeting(meeting);
            next.push_back(std::move(row));
        }
    }
    replaceRows(std::move(next));
    // Before the recording filter: a meeting being recorded already hides the card.
    showsConnectHero_ = !state_.selectedFolderID() && state_.meetingRows().empty() &&
                        !(environment_.hasFullCalendarAccess && environment_.hasFullCalendarAccess());
    languageModelInstalled_ = environment_.hasInstalledLanguageModel && environment_.hasInstalledLanguageModel();
    Q_EMIT changed();
}

QString PreviousMeetingsModel::emptyTitle() const
{
    return state_.selectedFolderID() ? QStringLiteral("No meetings in this folder") : QStringLiteral("No meetings yet");
}

QString PreviousMeetingsModel::emptyDescription() const
{
    return state_.selectedFolderID() ? QStringLiteral("Move a meeting here from the browser.")
                                     : QStringLiteral("Use the Record button to create your first meeting note.");
}

QString PreviousMeetingsModel::emptySymbol() const
{
    return state_.selectedFolderID() ? QStringLiteral("folder") : QStringLiteral("waveform");
}

void PreviousMeetingsModel::openSettingsPane(const char* pane)
{
    state_.openSettings();
    state_.setPendingSettingsPane(std::string(pane));
}

void PreviousMeetingsModel::connectCalendars() { openSettingsPane("calendar"); }

void PreviousMeetingsModel::downloadModel() { openSettingsPane("models"); }

bool PreviousMeetingsModel::acceptsDrop(const QList<QUrl>& urls) const
{
    if (urls.isEmpty() || !urls.front().isLocalFile()) {
        return false;
    }
    const QString extension = QFileInfo(urls.front().toLocalFile()).suffix().toLower();
    return MeetingAudioImport::supportedExtensions().contains(extension.toStdString());
}

bool PreviousMeetingsModel::importDrop(const QList<QUrl>& urls)
{
    if (!acceptsDrop(urls)) {
        return false;
    }
    actions_.importAudioFile(urls.front().toLocalFile().toStdString());
    return true;
}

}  // namespace tandrel
