#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/LibraryViews/MeetingLibraryActions.hpp"
#include "TandrelApp/LibraryViews/MeetingRowListModel.hpp"
#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// The previous meetings page of the meetings home: every saved meeting but the one being recorded,
// by day newest first with the undated ones last under "Earlier"; for a new user (no meetings, no
// folder, no readable calendar) the connect-calendar card instead; and the audio files dropped on
// it. Main thread only.
class PreviousMeetingsModel final : public MeetingRowListModel {
    Q_OBJECT
    Q_PROPERTY(bool showsConnectHero READ showsConnectHero NOTIFY changed)
    Q_PROPERTY(bool showsHeading READ showsHeading NOTIFY changed)
    Q_PROPERTY(bool isEmpty READ isEmpty NOTIFY changed)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY changed)
    Q_PROPERTY(QString emptyDescription READ emptyDescription NOTIFY changed)
    Q_PROPERTY(QString emptySymbol READ emptySymbol NOTIFY changed)
    Q_PROPERTY(bool languageModelInstalled READ languageModelInstalled NOTIFY changed)

public:
    struct Environment {
        DateClock now = currentSystemDate;
        std::function<MeetingLibraryCalendar()> calendar = MeetingLibraryCalendar::current;
        // At least one calendar folder can be read.
        std::function<bool()> hasFullCalendarAccess;
        // At least one on-device language model is downloaded.
        std::function<bool()> hasInstalledLanguageModel;
    };

    PreviousMeetingsModel(AppState& state, MeetingLibraryActions& actions, Environment environment, QObject* parent = nullptr);

    bool showsConnectHero() const { return showsConnectHero_; }
    // "Previous Meetings" over the days, with no folder selected.
    bool showsHeading() const { return !isEmpty() && !state_.selectedFolderID(); }
    bool isEmpty() const { return rowCount() == 0; }
    QString emptyTitle() const;
    QString emptyDescription() const;
    QString emptySymbol() const;
    bool languageModelInstalled() const { return languageModelInstalled_; }

    // The card's two steps open the settings on their pane.
    Q_INVOKABLE void connectCalendars();
    Q_INVOKABLE void downloadModel();

    // A drop is taken only when its first item is a local file with an extension the audio import
    // supports (m4a, mp4, wav, mp3; any case); taking it imports that file, and a refused drop imports nothing.
    Q_INVOKABLE bool acceptsDrop(const QList<QUrl>& urls) const;
    Q_INVOKABLE bool importDrop(const QList<QUrl>& urls);

    // Recomputes the page, e.g. when the day changed or calendar access may have.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void changed();

private:
    void openSettingsPane(const char* pane);

    AppState& state_;
    MeetingLibraryActions& actions_;
    Environment environment_;
    bool showsConnectHero_ = false;
    bool languageModelInstalled_ = false;
};

}  // namespace tandrel
