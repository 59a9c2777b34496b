#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "TandrelApp/AudioCapture/AudioRoute.hpp"

namespace tandrel {

// What the dictation microphone session asks of the route controller. Any thread.
class DictationAudioRouting {
public:
    virtual ~DictationAudioRouting() = default;
    // Re-reads the devices into the cache first.
    virtual std::optional<std::uint32_t> preferredInputDeviceIDForDictation() = 0;
    // From the cached route, without refreshing.
    virtual std::optional<std::uint32_t> cachedPreferredInputDeviceIDForDictation() const = 0;
    virtual AudioOutputRouteKind cachedOutputRouteKind() const = 0;
    virtual bool cachedDefaultInputIsBuiltIn() const = 0;
    virtual std::string currentRouteDebugDescription() const = 0;
    // Asynchronous on the controller's queue.
    virtual void refreshRouteCache(bool notifyEvenIfPreferredUnchanged) = 0;
    virtual void refreshRouteAfterDictationSession() = 0;
};

}  // namespace tandrel
