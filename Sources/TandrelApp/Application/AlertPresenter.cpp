#include "TandrelApp/Application/AlertPresenter.hpp"

#include <QGuiApplication>
#include <QWindow>

#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {
namespace {

bool isOnScreen(const QWindow* window)
{
    return window->isVisible() && !(window->windowStates() & Qt::WindowMinimized);
}

bool isPanel(const QWindow* window)
{
    const Qt::WindowType type = window->type();
    return type == Qt::Popup || type == Qt::Tool || type == Qt::ToolTip || type == Qt::SplashScreen;
}

}  // namespace

QWindow* AlertPresenter::presentationWindow()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows) {
        if (isOnScreen(window) && !isPanel(window)) {
            return window;
        }
    }
    for (QWindow* window : windows) {
        if (isOnScreen(window) && window->type() != Qt::ToolTip) {
            return window;
        }
    }
    return nullptr;
}

bool AlertPresenter::presentAlert(QMessageBox* alert, std::function<void(int)> completion)
{
    attach(alert, presentationWindow(), std::move(completion));
    return true;
}

void AlertPresenter::attach(QMessageBox* alert, QWindow* window, std::function<void(int)> completion)
{
    alert->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(alert, &QMessageBox::finished, [completion = std::move(completion)](int result) {
        if (completion) {
            completion(result);
        }
    });
    if (window == nullptr) {
        // Started from the tray, hotkey or local API: on top, so that it is not hidden behind
        // the window the user works in.
        Log::app().publicNotice("alert_presented_in_own_window");
        // show(), not open(): open() makes the box window-modal, which without a parent is no
        // modality at all.
        alert->setWindowModality(Qt::ApplicationModal);
        alert->setWindowFlag(Qt::WindowStaysOnTopHint);
        alert->show();
        alert->raise();
        alert->activateWindow();
        return;
    }
    alert->setWindowModality(Qt::WindowModal);
    alert->winId();  // creates the native window so that it can be attached
    alert->windowHandle()->setTransientParent(window);
    alert->open();
    window->requestActivate();
}

bool AlertPresenter::presentErrorAlert(const std::string& title, const std::string& message)
{
    auto* alert = new QMessageBox(QMessageBox::Warning, QString::fromStdString(title), QString::fromStdString(title),
                                  QMessageBox::Ok);
    alert->setInformativeText(QString::fromStdString(message));
    return presentAlert(alert);
}

}  // namespace tandrel
