#pragma once

#include <chrono>

namespace tandrel::soundclient {

// The name the recorders show in the sound server's client list.
inline constexpr const char* clientName = "Velloro";
// How long a step may wait for the sound server before it counts as not answering.
inline constexpr std::chrono::seconds answerTimeout{5};

inline std::chrono::steady_clock::time_point answerDeadline() { return std::chrono::steady_clock::now() + answerTimeout; }

}  // namespace tandrel::soundclient
