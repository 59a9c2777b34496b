#include "TandrelApp/AppShell/QtMainExecutor.hpp"

#include <QMetaObject>
#include <QThread>

namespace tandrel {

QtMainExecutor::QtMainExecutor() = default;

// Destroying context_ drops its pending queued calls, whose work may post again.
QtMainExecutor::~QtMainExecutor() { stopping_ = true; }

void QtMainExecutor::post(std::function<void()> work)
{
    if (stopping_) {
        return;
    }
    // A queued call never runs inside post(), even when posting from the GUI thread itself.
    QMetaObject::invokeMethod(&context_, std::move(work), Qt::QueuedConnection);
}

bool QtMainExecutor::isCurrent() const
{
    return QThread::currentThread() == context_.thread();
}

}  // namespace tandrel
