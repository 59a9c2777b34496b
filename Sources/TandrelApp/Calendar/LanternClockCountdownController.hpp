#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Executor.hpp"
#include "Concurrency/WeakPtrFactory.hpp"
#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

// Recognises the countdown mode's access phrases in a dictated text. Pure.
namespace LanternClockDetector {

// Lower case, punctuation and quotes removed, runs of spaces and tabs made single spaces.
std::string normalized(const std::string& text);
bool containsActivationPhrase(const std::string& text);

}  // namespace LanternClockDetector

// The meeting a countdown runs to.
struct LanternClockEvent {
    std::string id;
    std::string title;
    Date startDate{};
};

// Plays a countdown clip; the application's sound controller behind it.
class LanternClockClipPlayer {
public:
    virtual ~LanternClockClipPlayer() = default;
    virtual void play(const std::string& clipID, const std::optional<std::string>& customPath) = 0;
    virtual void stop() = 0;
};

// Polls every 5 seconds for the next meeting; in its last 35 seconds shows a seconds countdown
// (through `onStatusBarUpdate`) while a clip plays, and at zero hands the meeting back. Main thread only.
class LanternClockCountdownController {
public:
    // Timers come from `clock` and run on `mainExecutor`; `player` may be null (no sound).
    LanternClockCountdownController(Clock& clock, Executor& mainExecutor, LanternClockClipPlayer* player);
    ~LanternClockCountdownController();

    std::function<std::optional<LanternClockEvent>()> eventProvider;
    std::string audioClipID = "bbc_world_news";
    std::optional<std::string> customAudioPath;
    std::function<void(const std::optional<std::string>&)> onStatusBarUpdate;
    std::function<void(const LanternClockEvent&)> onCountdownFinished;
    bool isMonitoring = false;

    void startPolling();
    void stopMonitoring();
    const std::optional<std::string>& activeEventID() const { return activeEventID_; }

    // " " + title (cut to 13 characters and "…" beyond 15) + " 0:" + two-digit seconds.
    static std::string countdownTitle(const std::string& title, long long remainingSeconds);

private:
    void pollCheck();
    void beginCountdown(const LanternClockEvent& event);
    void tick(const LanternClockEvent& event);
    void schedule(double seconds, std::function<void(LanternClockCountdownController&)> work);
    void cancelTimer();

    Clock& clock_;
    Executor& mainExecutor_;
    LanternClockClipPlayer* player_;
    std::optional<Clock::TimerId> timer_;
    std::uint64_t timerSerial_ = 0;
    std::optional<std::string> activeEventID_;
    WeakPtrFactory<LanternClockCountdownController> weakFactory_{*this, mainExecutor_};
};

}  // namespace tandrel
