#pragma once

#include <stop_token>

namespace tandrel {

// The cancellation token of the task running on this thread; a token that never stops
// outside any task. Pass it to std::stop_callback for a cancellation handler: the handler
// runs on the thread that cancels, or at once when the task is already cancelled.
std::stop_token currentStopToken();

// Whether the task running on this thread has been cancelled.
bool isCancelled();

// Throws CancellationError when the task running on this thread has been cancelled; long
// loops call it between their steps.
void checkCancellation();

}  // namespace tandrel
