#pragma once

#include <QObject>

#include "Concurrency/MainExecutor.hpp"

namespace tandrel {

// The main executor over the Qt event loop: work posted from any thread runs on the thread
// that owns the executor (the GUI thread), in posted order, from the event loop.
class QtMainExecutor final : public MainExecutor {
public:
    // Create it on the GUI thread after the QCoreApplication exists.
    QtMainExecutor();

    void post(std::function<void()> work) override;
    bool isCurrent() const override;

private:
    QObject context_;
};

}  // namespace tandrel
