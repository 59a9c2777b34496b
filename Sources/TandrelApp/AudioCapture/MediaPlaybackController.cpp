#include "TandrelApp/AudioCapture/MediaPlaybackController.hpp"

#include "Platform/Bus/MediaPlayers.hpp"
#include "Platform/SystemError.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

void MediaPlaybackController::beginDictationMediaPause(bool enabled, AudioOutputRouteKind routeKind)
{
    std::lock_guard lock(mutex_);
    // Headphones (and routes of unknown kind) keep the media out of the microphone.
    if (!enabled || sessionPaused_ || routeKind != AudioOutputRouteKind::speakerLike) {
        return;
    }
    try {
        platform::MediaPlayers players;
        for (const std::string& player : players.playingPlayers()) {
            try {
                players.pause(player);
                pausedForSession_.push_back(player);
            } catch (const platform::SystemError& error) {
                Log::dictationSession().publicError("media_player_pause_failed",
                                                    {LogPublicField::errorCode(error.errorNumber())});
            }
        }
    } catch (const platform::SystemError& error) {
        Log::dictationSession().publicError("media_players_unreachable", {LogPublicField::errorCode(error.errorNumber())});
        return;
    }
    sessionPaused_ = !pausedForSession_.empty();
}

void MediaPlaybackController::restoreDictationMediaPause()
{
    std::lock_guard lock(mutex_);
    if (!sessionPaused_) {
        return;
    }
    sessionPaused_ = false;
    const std::vector<std::string> paused = std::move(pausedForSession_);
    pausedForSession_.clear();
    try {
        platform::MediaPlayers players;
        for (const std::string& player : paused) {
            if (players.playbackStatus(player) != "Paused") {
                continue;
            }
            try {
                players.play(player);
            } catch (const platform::SystemError& error) {
                Log::dictationSession().publicError("media_player_resume_failed",
                                                    {LogPublicField::errorCode(error.errorNumber())});
            }
        }
    } catch (const platform::SystemError& error) {
        Log::dictationSession().publicError("media_players_unreachable", {LogPublicField::errorCode(error.errorNumber())});
    }
}

std::vector<std::string> MediaPlaybackController::pausedForSession() const
{
    std::lock_guard lock(mutex_);
    return pausedForSession_;
}

}  // namespace tandrel
