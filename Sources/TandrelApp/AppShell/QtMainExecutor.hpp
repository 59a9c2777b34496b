#pragma once

#include <QObject>

#include <atomic>

#include "Concurrency/MainExecutor.hpp"

namespace tandrel {

// The main executor over the Qt event loop: work posted from any thread runs on the thread
// that owns the executor (the GUI thread), in posted order, from the event loop.
// Shutdown: destroyed with work still queued (the event loop ended first), it drops that work
// unrun, and refuses what dropping it posts here, so that a task waiting to resume here ends
// with ExecutorStoppedError instead of hanging (see Executor). Destroy it on the GUI thread
// once no other thread posts to it.
class QtMainExecutor final : public MainExecutor {
public:
    // Create it on the GUI thread after the QCoreApplication exists.
    QtMainExecutor();
    ~QtMainExecutor() override;
    QtMainExecutor(const QtMainExecutor&) = delete;
    QtMainExecutor& operator=(const QtMainExecutor&) = delete;

    void post(std::function<void()> work) override;
    bool isCurrent() const override;

private:
    std::atomic<bool> stopping_ = false;
    // Last member, destroyed first: its pending calls are dropped while stopping_ is set.
    QObject context_;
};

}  // namespace tandrel
