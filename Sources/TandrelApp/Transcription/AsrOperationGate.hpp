#pragma once

#include "Concurrency/AsyncGate.hpp"

namespace tandrel {

// The one gate behind which every model activation and inference runs: a single permit, FIFO
// waiters, a one-way close that fails the waiters and waits for the holder. Acquiring from a
// closing or closed gate fails with AsyncGateError::shutdown.
using AsrOperationGate = AsyncGate;

}  // namespace tandrel
