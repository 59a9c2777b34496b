#pragma once

namespace tandrel {

// The main window as the controller presents it; the controller does not own it. Main thread only.
class MainWindowPresenting {
public:
    virtual ~MainWindowPresenting() = default;
    // Builds the window on first use, then shows it in front.
    virtual void show() = 0;
    // Hides it when it is open (the permission gate's hand-over to onboarding).
    virtual void close() = 0;
};

}  // namespace tandrel
