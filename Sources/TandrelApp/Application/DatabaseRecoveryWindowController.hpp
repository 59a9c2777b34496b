#pragma once

#include <functional>
#include <memory>

#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/AppShell/DatabaseRecoveryModel.hpp"

class QQuickView;

namespace tandrel {

// The window that carries the library recovery view while the main window is not on screen.
// Created on first show and kept for the life of the process: hidden and shown again, never
// rebuilt. It has no close button; the user leaves it by a successful Retry, by Quit or by
// minimising it.
class DatabaseRecoveryWindowController {
public:
    DatabaseRecoveryWindowController(AppState& state, std::function<void()> retry, std::function<void()> quit);
    ~DatabaseRecoveryWindowController();

    void show();
    void orderOut();
    // The window once created; none before the first show.
    QQuickView* window() const { return window_.get(); }
    DatabaseRecoveryModel& model() { return model_; }

private:
    DatabaseRecoveryModel model_;
    std::unique_ptr<QQuickView> window_;
};

}  // namespace tandrel
