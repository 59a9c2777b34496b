#pragma once

#include <QMessageBox>

#include <functional>
#include <string>

class QWindow;

namespace tandrel {

// Shows alerts attached to a window of the application, never as nested modal loops. With no
// window on screen (a tray-only app), the alert becomes a small application-modal window of its
// own, so that nothing the user must read or answer is lost.
class AlertPresenter {
public:

    // The first visible, not minimised top-level window that is not a popup or tool window; then
    // any visible, not minimised one; none when no window is on screen.
    static QWindow* presentationWindow();

    // Begins `alert` on the presentation window, or in a window of its own when there is none
    // (the presenter takes ownership); true when shown, which is always. `completion` gets the
    // button the user chose.
    bool presentAlert(QMessageBox* alert, std::function<void(int)> completion = {});
    // Begins `alert` window-modal on `window`, or application-modal in a window of its own when
    // `window` is null; the alert deletes itself when closed. `completion` as above.
    static void attach(QMessageBox* alert, QWindow* window, std::function<void(int)> completion);
    // A warning with the given title and message and a single "OK" button.
    bool presentErrorAlert(const std::string& title, const std::string& message);
};

}  // namespace tandrel
