#include "TandrelApp/Application/AlertPresenter.hpp"

#include <QApplication>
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
    QWindow* window = presentationWindow();
    if (window == nullptr) {
        delete alert;
        Log::app().publicError("unable_to_present");
        if (onUnpresented_) {
            onUnpresented_();
        }
        QApplication::beep();
        return false;
    }
    attach(alert, window, std::move(completion));
    return true;
}

void AlertPresenter::attach(QMessageBox* alert, QWindow* window, std::function<void(int)> completion)
{
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->winId();  // creates the native window so that it can be attached
    alert->windowHandle()->setTransientParent(window);
    QObject::connect(alert, &QMessageBox::finished, [completion = std::move(completion)](int result) {
        if (completion) {
            completion(result);
        }
    });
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
