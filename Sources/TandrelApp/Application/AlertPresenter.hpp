#pragma once

#include <QMessageBox>

#include <functional>
#include <string>

class QWindow;

namespace tandrel {

// Shows alerts attached to a window of the application, never as free-standing modal loops. With
// no window to carry one, the alert is lost except for a logged event and a beep; `onUnpresented`
// lets the caller refresh the tray menu then.
class AlertPresenter {
public:
    explicit AlertPresenter(std::function<void()> onUnpresented) : onUnpresented_(std::move(onUnpresented)) {}

    // The first visible, not minimised top-level window that is not a popup or tool window; then
    // any visible, not minimised one; none when no window is on screen.
    static QWindow* presentationWindow();

    // Begins `alert` attached to the presentation window (the presenter takes ownership); true
    // when shown. `completion` gets the button the user chose; it never runs when not shown.
    bool presentAlert(QMessageBox* alert, std::function<void(int)> completion = {});
    // Begins `alert` window-modal on `window` (which takes ownership); `completion` as above.
    static void attach(QMessageBox* alert, QWindow* window, std::function<void(int)> completion);
    // A warning with the given title and message and a single "OK" button.
    bool presentErrorAlert(const std::string& title, const std::string& message);

private:
    std::function<void()> onUnpresented_;
};

}  // namespace tandrel
