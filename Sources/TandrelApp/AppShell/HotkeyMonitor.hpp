#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Executor.hpp"
#include "TandrelApp/AppShell/HotkeyEvent.hpp"
#include "TandrelApp/AppShell/HotkeyEventSource.hpp"

namespace tandrel {

// The press timings every owner uses unless told otherwise.
struct HotkeyTiming {
    std::chrono::duration<double> prepareDelay{0.15};
    std::chrono::duration<double> startDelay{0.25};
    std::chrono::duration<double> doubleTapWindow{0.35};
};

// Watches one global shortcut and turns presses into callbacks. A single modifier key gives
// hold-to-talk (arm, prepare, start, stop on release), a double-tap toggle, and cancellation by
// Escape or another key; a combination of modifiers and a letter toggles a session when held for
// the trigger delay. Everything runs on the main thread: timers fire through `clock` and run on
// `main`, and each re-checks the state when it runs, so a late timer does nothing.
class HotkeyMonitor {
public:
    using Callback = std::function<void()>;
    using Seconds = std::chrono::duration<double>;

    static constexpr std::uint16_t escapeKeyCode = 53;
    static constexpr std::uint16_t combinationKeyCodeMarker = 0xFFFF;


    HotkeyMonitor(HotkeyEventSource& source, Clock& clock, Executor& main, HotkeyTiming timing = HotkeyTiming());
    ~HotkeyMonitor();
    HotkeyMonitor(const HotkeyMonitor&) = delete;
    HotkeyMonitor& operator=(const HotkeyMonitor&) = delete;

    Callback onArm, onPrepare, onStart, onStop, onCancel, onToggleStart, onToggleStop;
    bool doubleTapEnabled = true;

    std::uint16_t targetKeyCode() const { return targetKeyCode_; }
    std::optional<std::uint64_t> combinationModifiers() const { return combinationModifiers_; }
    std::optional<std::uint16_t> combinationKeyCode() const { return combinationKeyCode_; }
    Seconds prepareDelay() const { return timing_.prepareDelay; }
    Seconds startDelay() const { return timing_.startDelay; }
    int startInvocationCountForTesting() const { return startInvocationCount_; }
    bool isStarted() const { return sourceStarted_; }

    // Starts listening; a second call while listening only counts.
    void start();
    // Ends any session with its callback, then stops listening and forgets all state.
    void stop();
    // A single modifier key; restarts when listening, otherwise stays stopped.
    void configure(std::uint16_t keyCode);
    // Modifiers (masked to the four combination bits) with a letter key; restarts when listening.
    void configureCombination(std::uint64_t modifiers, std::uint16_t keyCode);
    // The trigger delay, clamped to 50...2000 ms; the prepare delay follows it.
    void configureTriggerThreshold(int milliseconds);

    // The action a toggle began did not happen or was ended by other means: the next press
    // starts again instead of being taken as a stop.
    void cancelExternalToggle();

    // One event from the source; returns whether it is consumed.
    bool handle(const HotkeyEvent& event);

private:
    enum class Timer { prepare, start, armCancel, combination };
    struct PendingTimer {
        std::optional<Clock::TimerId> clockTimer;
        std::uint64_t generation = 0;
        bool pending = false;
    };

    bool isCombinationMode() const { return combinationModifiers_.has_value() && combinationKeyCode_.has_value(); }
    bool hasSessionFlag() const;
    void finishActiveSessionBeforeReconfigure();
    void clearMonitorsAndSessionState();
    void clearSessionFlags();
    void restartIfStarted();

    void handleKeyDown(std::uint16_t keyCode);
    void handleFlagsChanged(std::uint16_t keyCode, std::uint64_t flags);
    bool handleCombination(HotkeyEvent::Type type, std::uint16_t keyCode, std::uint64_t flags, bool isRepeat);
    void cancelByOtherKey();
    void cancelCombinationPending(bool notify);
    void fireCombinationToggle();

    void scheduleTimers();
    void scheduleArmCancel();
    void prepareStep();
    void schedule(Timer timer, Seconds delay, std::function<void()> fire);
    void cancel(Timer timer);
    void cancelTimers();
    PendingTimer& slot(Timer timer);
    static void call(const Callback& callback);
    Clock::MonotonicTime now() const { return clock_.monotonicNow(); }

    // What a timer reaches from the clock thread. The clock may fire a timer it took before
    // cancelTimer() (so after the monitor is gone): the relay posts to the main executor only
    // until the destructor closes it, and the posted work checks alive_ on the main thread.
    class TimerRelay {
    public:
        explicit TimerRelay(Executor& main) : main_(&main) {}
        void post(std::function<void()> work);
        void close();

    private:
        std::mutex mutex_;
        Executor* main_;
    };

    HotkeyEventSource& source_;
    Clock& clock_;
    HotkeyTiming timing_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<TimerRelay> timerRelay_;

    std::uint16_t targetKeyCode_ = 55;
    std::optional<std::uint64_t> combinationModifiers_;
    std::optional<std::uint16_t> combinationKeyCode_;
    int startInvocationCount_ = 0;
    bool sourceStarted_ = false;

    PendingTimer prepareTimer_, startTimer_, armCancelTimer_, combinationTimer_;
    std::uint64_t nextGeneration_ = 1;

    bool targetKeyDown_ = false;
    bool otherKeyPressed_ = false;
    bool armed_ = false;
    bool prepared_ = false;
    bool active_ = false;
    std::optional<Clock::MonotonicTime> lastTapUpTime_;
    bool lastTapWasShort_ = false;
    bool toggleActive_ = false;
    bool combinationKeyDown_ = false;
    bool combinationTriggered_ = false;
};

}  // namespace tandrel
