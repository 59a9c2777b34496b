#pragma once

#include <QObject>

#include <functional>

class QCoreApplication;
class QEvent;

namespace tandrel {

// Turns a quit that comes from outside (the session manager ending the session) into the
// application's ordered quit, so that nothing recording or saving is cut off. Only the quit that
// ends a finished termination reaches the event loop. Main thread only.
class ApplicationQuitInterceptor final : public QObject {
public:
    // `mayQuitNow` tells whether the termination has finished; `requestQuit` starts the ordered
    // quit, on a later turn of the event loop.
    ApplicationQuitInterceptor(QCoreApplication& application, std::function<bool()> mayQuitNow,
                               std::function<void()> requestQuit);
    ~ApplicationQuitInterceptor() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoreApplication& application_;
    std::function<bool()> mayQuitNow_;
    std::function<void()> requestQuit_;
};

}  // namespace tandrel
