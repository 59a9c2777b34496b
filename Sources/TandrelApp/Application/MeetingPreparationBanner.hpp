#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "TandrelApp/AppShell/AppState.hpp"

namespace tandrel {

// What the meeting preparation banner shows while a meeting start prepares transcription: the
// start's status line and progress, followed as the state publishes them, and its Cancel. The
// banner is shown exactly while the state says a meeting is starting. Main thread only.
class MeetingPreparationBanner final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool hasProgress READ hasProgress NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)

public:
    static constexpr const char* titleText = "Preparing transcription";
    static constexpr const char* pendingStatusText = "Meeting transcription will start shortly.";

    // `onCancel` cancels the preparing start; the state outlives the banner.
    MeetingPreparationBanner(const AppState& state, std::function<void()> onCancel, QObject* parent = nullptr);

    bool shown() const { return state_.isMeetingStarting(); }
    QString title() const { return QString::fromLatin1(titleText); }
    // The start's status, or the pending text while it has none.
    QString statusText() const;
    // False while the start's step has no measurable progress (the indicator spins).
    bool hasProgress() const { return state_.meetingStartProgress().has_value(); }
    // The fraction done, held within 0 and 1.
    double progress() const;

    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void changed();

private:
    const AppState& state_;
    std::function<void()> onCancel_;
};

}  // namespace tandrel
