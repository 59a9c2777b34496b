#pragma once

#include "Concurrency/TaskRegistry.hpp"

namespace tandrel {

// The owner of the small service work started from the main thread that nobody awaits
// (launch-at-login refresh, backend preparation, local API control work, background steps of
// start-up and of the settings screens). Quitting seals it and drains it before the library is
// checkpointed; an abandoned quit cancels and drains what is left and reopens it only when no
// task remains.
using ApplicationServiceTaskRegistry = TaskRegistry;

}  // namespace tandrel
