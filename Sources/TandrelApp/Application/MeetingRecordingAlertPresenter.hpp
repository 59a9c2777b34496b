#pragma once

#include <QMessageBox>

#include <functional>
#include <optional>

#include "TandrelApp/Application/AlertPresenter.hpp"
#include "TandrelApp/MeetingRecording/MeetingRecordingAlert.hpp"

namespace tandrel {

// Shows the recording coordinator's alerts as message boxes, window-modal on a window of the
// application. Main thread only.
class MeetingRecordingAlertPresenter {
public:
    using Completion = std::function<void(const MeetingRecordingAlertResponse&)>;

    // `showMainWindow` puts the main window on screen for an alert that may ask for it.
    MeetingRecordingAlertPresenter(AlertPresenter& alerts, std::function<void()> showMainWindow)
        : alerts_(alerts), showMainWindow_(std::move(showMainWindow)) {}

    // The message box of `alert`, whose end goes to `completion` with the chosen button and the
    // notes box; the caller shows it (and so owns it).
    static QMessageBox* makeMessageBox(const MeetingRecordingAlert& alert, Completion completion);

    // Begins the alert on the anchor's window, or in a window of its own when none is on screen;
    // the action closes it again.
    std::optional<std::function<void()>> begin(const MeetingRecordingAlert& alert, MeetingRecordingAlertAnchor anchor,
                                               Completion completion);
    // As the application's other alerts: without a window on screen, in a window of its own.
    bool present(const MeetingRecordingAlert& alert, Completion completion);

private:
    AlertPresenter& alerts_;
    std::function<void()> showMainWindow_;
};

}  // namespace tandrel
