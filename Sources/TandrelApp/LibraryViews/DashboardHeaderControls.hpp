#pragma once

#include <QObject>
#include <QString>

#include <string_view>

#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/LibraryViews/DashboardActions.hpp"

namespace tandrel {

// What the title band's record, pause and stop buttons show for a recording state.
struct DashboardRecordingControlsState {
    bool recordEnabled = true;
    std::string_view recordHelp;
    bool pauseEnabled = false;
    std::string_view pauseSymbol;
    std::string_view pauseHelp;
    bool stopEnabled = false;

    static DashboardRecordingControlsState of(bool isMeetingRecording, bool isMeetingStarting, bool isPaused);
};

// The record button, or the pause and stop pair while a meeting records. Main thread only; the
// state and the actions outlive it.
class DashboardHeaderControls final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool recordEnabled READ recordEnabled NOTIFY recordingStateChanged)
    Q_PROPERTY(QString recordHelp READ recordHelp NOTIFY recordingStateChanged)
    Q_PROPERTY(bool pauseEnabled READ pauseEnabled NOTIFY recordingStateChanged)
    Q_PROPERTY(QString pauseSymbol READ pauseSymbol NOTIFY recordingStateChanged)
    Q_PROPERTY(QString pauseHelp READ pauseHelp NOTIFY recordingStateChanged)
    Q_PROPERTY(bool stopEnabled READ stopEnabled NOTIFY recordingStateChanged)

public:
    // The reason a stop from the title band logs.
    static constexpr std::string_view stopReason = "meetings_ui";

    DashboardHeaderControls(AppState& state, DashboardActions& actions, QObject* parent = nullptr);

    bool recordEnabled() const { return current().recordEnabled; }
    QString recordHelp() const { return text(current().recordHelp); }
    bool pauseEnabled() const { return current().pauseEnabled; }
    QString pauseSymbol() const { return text(current().pauseSymbol); }
    QString pauseHelp() const { return text(current().pauseHelp); }
    bool stopEnabled() const { return current().stopEnabled; }

    Q_INVOKABLE void record();
    Q_INVOKABLE void togglePause();
    Q_INVOKABLE void stop();

Q_SIGNALS:
    void recordingStateChanged();

private:
    DashboardRecordingControlsState current() const;
    static QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

    AppState& state_;
    DashboardActions& actions_;
};

}  // namespace tandrel
