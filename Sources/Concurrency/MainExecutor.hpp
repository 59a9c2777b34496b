#pragma once

#include "Concurrency/Executor.hpp"

namespace tandrel {

// The main thread, where the user interface, the controllers and the application state live.
// The application drives it from its event loop; tests drive a ManualExecutor by hand.
class MainExecutor : public Executor {};

}  // namespace tandrel
