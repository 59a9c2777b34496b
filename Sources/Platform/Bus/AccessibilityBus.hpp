#pragma once

#include <chrono>
#include <string>

namespace tandrel::platform {

// The accessibility (AT-SPI) bus whose address the session bus's launcher (org.a11y.Bus) gives
// answers a call within `timeout` for each step. False when either bus is absent; never starts
// the accessibility bus.
bool accessibilityBusAnswers(std::chrono::milliseconds timeout);

// The address of the accessibility bus as its launcher on the session bus gives it; empty when
// either bus is absent. Never starts the accessibility bus.
std::string accessibilityBusAddress(std::chrono::milliseconds timeout);

// Whether the desktop asks applications for their accessibility trees (org.a11y.Status
// IsEnabled); false when the launcher is absent. Never starts the launcher.
bool assistiveTechnologiesEnabled(std::chrono::milliseconds timeout);

// Turns the desktop's assistive technologies on, starting the launcher when the session bus can;
// whether the launcher took it.
bool enableAssistiveTechnologies(std::chrono::milliseconds timeout);

}  // namespace tandrel::platform
