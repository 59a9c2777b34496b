#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "TandrelApp/AudioCapture/AudioRoute.hpp"

namespace tandrel {

// What the dictation session asks of the media playing on the machine: pause it while the
// microphone listens through loudspeakers, and resume what was paused afterwards.
class MediaPlaybackManaging {
public:
    virtual ~MediaPlaybackManaging() = default;
    // At the start of a dictation microphone session; `enabled` is "pause_media_during_dictation".
    virtual void beginDictationMediaPause(bool enabled, AudioOutputRouteKind routeKind) = 0;
    // When the session restores its audio state at its end.
    virtual void restoreDictationMediaPause() = 0;
};

// Pauses exactly the players that are playing (MPRIS on the session bus) and later resumes exactly
// those, and only those still paused: one the user restarted or stopped meanwhile is left alone.
// A paused player is never started, as a play/pause key would. Thread-safe; every call waits for
// the players' answers. No failure reaches the caller: an unreachable bus or a refusing player is
// logged and skipped.
class MediaPlaybackController final : public MediaPlaybackManaging {
public:
    void beginDictationMediaPause(bool enabled, AudioOutputRouteKind routeKind) override;
    void restoreDictationMediaPause() override;

    // The bus names paused by this session, still to resume.
    std::vector<std::string> pausedForSession() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> pausedForSession_;
    bool sessionPaused_ = false;
};

}  // namespace tandrel
