#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tandrel {

// The short effects the application plays by name, drawn rather than loaded so that they exist
// wherever the executable runs, as the system's own sounds do elsewhere: "Tink" (a short high
// tick), "Purr" (a soft low pulse) and "Glass" (a ringing chime). Mono samples at `sampleRate`;
// none for any other name. Pure; any thread.
std::optional<std::vector<float>> synthesizedSystemSound(const std::string& name, int sampleRate);

}  // namespace tandrel
