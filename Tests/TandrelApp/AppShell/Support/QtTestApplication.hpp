#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <functional>

namespace tandrel::testing {

// The one Qt application object of a test process, created on first use on the calling thread.
inline QCoreApplication& qtTestApplication()
{
    static int argc = 1;
    static char name[] = "TandrelAppShellTests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the event loop until `done` holds; false if it still does not hold after 20 s (a bound
// against hanging, not a timing check).
inline bool pumpEventsUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired()) {
        QTimer::singleShot(20, [] {});
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return done();
}

}  // namespace tandrel::testing
