#pragma once

#include "Concurrency/Executor.hpp"

namespace tandrel {

// The main thread, where the user interface, the controllers and the application state live.
// The application drives it from its event loop; tests drive a ManualExecutor by hand.
class MainExecutor : public Executor {
public:
    // True on the main thread, whether or not it runs this executor's work right now: the
    // GUI thread in the application; what main-thread-only classes check.
    virtual bool isMainThread() const { return isCurrent(); }
};

}  // namespace tandrel
