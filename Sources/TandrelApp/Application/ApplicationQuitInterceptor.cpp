#include "TandrelApp/Application/ApplicationQuitInterceptor.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

ApplicationQuitInterceptor::ApplicationQuitInterceptor(QCoreApplication& application, std::function<bool()> mayQuitNow,
                                                       std::function<void()> requestQuit)
    : application_(application), mayQuitNow_(std::move(mayQuitNow)), requestQuit_(std::move(requestQuit))
{
    application_.installEventFilter(this);
}

ApplicationQuitInterceptor::~ApplicationQuitInterceptor() { application_.removeEventFilter(this); }

bool ApplicationQuitInterceptor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &application_ || event->type() != QEvent::Quit || mayQuitNow_()) {
        return false;
    }
    Log::app().publicNotice("termination_requested");
    event->ignore();
    // Not inside the quit's delivery: the ordered quit may show an alert.
    QMetaObject::invokeMethod(this, [this] { requestQuit_(); }, Qt::QueuedConnection);
    return true;
}

}  // namespace tandrel
