#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Executor.hpp"
#include "TandrelApp/ComingUp/ComingUpCardModel.hpp"

namespace tandrel {

class AppState;

// The head of the meeting library's dashboard: with no folder selected it is the Coming Up card,
// made anew each time the selection returns to no folder (so its page starts at 0 again); with a
// folder selected, the folder's name as a title. Main thread only; the state, clock and executor
// outlive the model.
class MeetingBrowserDashboardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* comingUp READ comingUp NOTIFY changed)
    Q_PROPERTY(QString folderTitle READ folderTitle NOTIFY changed)

public:
    // `openEvent` is the controller's showScheduledMeeting: a clicked event line opens the
    // meeting recorded for its occurrence, else its scheduled-meeting preview.
    MeetingBrowserDashboardModel(const AppState& state, Clock& clock, Executor& main,
                                 std::function<void(const UnifiedCalendarEvent&)> openEvent, QObject* parent = nullptr);

    // The card while no folder is selected; else null.
    QObject* comingUp() const { return card_.get(); }
    ComingUpCardModel* comingUpCard() const { return card_.get(); }
    // The selected folder's name; empty without a selection.
    QString folderTitle() const;

Q_SIGNALS:
    void changed();

private:
    void selectionChanged();

    const AppState& state_;
    Clock& clock_;
    Executor& main_;
    std::function<void(const UnifiedCalendarEvent&)> openEvent_;
    std::unique_ptr<ComingUpCardModel> card_;
};

}  // namespace tandrel
