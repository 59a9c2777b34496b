#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <filesystem>
#include <functional>

namespace tandrel::testing {

// The one widget application of the test process, rendering offscreen with the software
// scene graph so that screenshots need no display or GPU.
inline QApplication& offscreenApplication()
{
    static int argc = 1;
    static char name[] = "TandrelApplicationTests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
        return new QApplication(argc, argv);
    }();
    return *app;
}

inline bool pumpEventsUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired()) {
        QTimer::singleShot(20, [] {});
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return done();
}

// Where the tests leave their screenshots: "screenshots" in the test's working folder.
inline std::filesystem::path screenshotFolder()
{
    const std::filesystem::path folder = std::filesystem::current_path() / "screenshots";
    std::filesystem::create_directories(folder);
    return folder;
}

// The item of a view's scene named `name` (its objectName), or null.
inline QQuickItem* namedItem(const QQuickView& view, const char* name)
{
    return view.rootObject()->findChild<QQuickItem*>(QString::fromLatin1(name));
}

}  // namespace tandrel::testing
