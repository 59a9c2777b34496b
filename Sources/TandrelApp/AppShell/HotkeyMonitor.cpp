#include "TandrelApp/AppShell/HotkeyMonitor.hpp"

#include <algorithm>

#include "TandrelApp/AppShell/ShortcutKeyCodes.hpp"
#include "TandrelApp/Configuration/HotkeyConfig.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {
namespace {

const Log& log() { return Log::hotkey(); }

}  // namespace

HotkeyMonitor::HotkeyMonitor(HotkeyEventSource& source, Clock& clock, Executor& main, HotkeyTiming timing)
    : source_(source), clock_(clock), timing_(timing), timerRelay_(std::make_shared<TimerRelay>(main))
{
}

HotkeyMonitor::~HotkeyMonitor()
{
    *alive_ = false;
    timerRelay_->close();
    clearMonitorsAndSessionState();
}

void HotkeyMonitor::TimerRelay::post(std::function<void()> work)
{
    std::lock_guard lock(mutex_);
    if (main_) {
        main_->post(std::move(work));
    }
}

void HotkeyMonitor::TimerRelay::close()
{
    std::lock_guard lock(mutex_);
    main_ = nullptr;
}

void HotkeyMonitor::call(const Callback& callback)
{
    if (callback) {
        callback();
    }
}

bool HotkeyMonitor::hasSessionFlag() const
{
    return targetKeyDown_ || armed_ || prepared_ || active_ || toggleActive_ || combinationKeyDown_;
}

void HotkeyMonitor::start()
{
    ++startInvocationCount_;
    if (sourceStarted_) {
        return;
    }
    sourceStarted_ = source_.start([this, alive = std::weak_ptr<bool>(alive_)](const HotkeyEvent& event) {
        if (auto stillAlive = alive.lock(); stillAlive && *stillAlive) {
            handle(event);
        }
    });
    if (sourceStarted_) {
        if (isCombinationMode()) {
            source_.grabCombination(*combinationModifiers_, *combinationKeyCode_);
        }
        log().publicNotice("event_monitors_started");
    } else {
        log().publicError("failed_to_start_event_monitors");
    }
}

void HotkeyMonitor::stop()
{
    finishActiveSessionBeforeReconfigure();
    clearMonitorsAndSessionState();
}

void HotkeyMonitor::restartIfStarted()
{
    if (sourceStarted_) {
        stop();
        start();
    }
}

void HotkeyMonitor::configure(std::uint16_t keyCode)
{
    finishActiveSessionBeforeReconfigure();
    combinationModifiers_.reset();
    combinationKeyCode_.reset();
    targetKeyCode_ = keyCode;
    restartIfStarted();
}

void HotkeyMonitor::configureCombination(std::uint64_t modifiers, std::uint16_t keyCode)
{
    finishActiveSessionBeforeReconfigure();
    targetKeyCode_ = combinationKeyCodeMarker;
    combinationModifiers_ = modifiers & HotkeyConfig::combinationModifierMask;
    combinationKeyCode_ = keyCode;
    restartIfStarted();
}

void HotkeyMonitor::cancelExternalToggle()
{
    if (toggleActive_) {
        toggleActive_ = false;
        log().publicNotice("toggle_cancelled_externally");
    }
}

void HotkeyMonitor::configureTriggerThreshold(int milliseconds)
{
    finishActiveSessionBeforeReconfigure();
    const int clamped = std::clamp(milliseconds, 50, 2000);
    timing_.startDelay = Seconds(clamped / 1000.0);
    timing_.prepareDelay = std::max(Seconds(0), std::min(Seconds(0.15), timing_.startDelay - Seconds(0.1)));
    if (sourceStarted_ && !hasSessionFlag()) {
        stop();
        start();
    }
}

void HotkeyMonitor::clearSessionFlags()
{
    targetKeyDown_ = false;
    otherKeyPressed_ = false;
    armed_ = false;
    prepared_ = false;
    active_ = false;
    toggleActive_ = false;
    combinationKeyDown_ = false;
    combinationTriggered_ = false;
    lastTapWasShort_ = false;
    lastTapUpTime_.reset();
}

void HotkeyMonitor::finishActiveSessionBeforeReconfigure()
{
    if (!hasSessionFlag() && !armCancelTimer_.pending && !combinationTimer_.pending) {
        return;
    }
    const bool wasToggle = toggleActive_;
    const bool wasActive = active_;
    const bool needsCancel = prepared_ || armed_ || armCancelTimer_.pending;
    clearSessionFlags();
    cancelTimers();
    if (wasToggle) {
        call(onToggleStop);
    } else if (wasActive) {
        call(onStop);
    } else if (needsCancel) {
        call(onCancel);
    }
}

void HotkeyMonitor::clearMonitorsAndSessionState()
{
    cancelTimers();
    if (sourceStarted_) {
        source_.stop();
        sourceStarted_ = false;
    }
    clearSessionFlags();
}

bool HotkeyMonitor::handle(const HotkeyEvent& event)
{
    if (isCombinationMode()) {
        const bool isRepeat = event.type != HotkeyEvent::Type::flagsChanged && event.isRepeat;
        return handleCombination(event.type, event.keyCode, event.flags, isRepeat);
    }
    switch (event.type) {
        case HotkeyEvent::Type::keyDown: handleKeyDown(event.keyCode); break;
        case HotkeyEvent::Type::flagsChanged: handleFlagsChanged(event.keyCode, event.flags); break;
        case HotkeyEvent::Type::keyUp: break;
    }
    return false;
}

// Another key or another modifier while the target is held ends the press.
void HotkeyMonitor::cancelByOtherKey()
{
    otherKeyPressed_ = true;
    lastTapWasShort_ = false;
    const bool wasArmed = armed_;
    armed_ = false;
    cancelTimers();
    if (active_) {
        active_ = false;
        prepared_ = false;
        call(onStop);
    } else if (prepared_) {
        prepared_ = false;
        call(onCancel);
    } else if (wasArmed) {
        call(onCancel);
    }
}

void HotkeyMonitor::handleFlagsChanged(std::uint16_t keyCode, std::uint64_t flags)
{
    if (keyCode != targetKeyCode_) {
        if (!targetKeyDown_ || toggleActive_) {
            return;
        }
        log().publicNotice("canceled_by_other_modifier_key");
        cancelByOtherKey();
        return;
    }

    const std::optional<std::uint64_t> bit = modifierBitForKeyCode(keyCode);
    if (bit && (flags & *bit) != 0) {
        if (targetKeyDown_) {
            return;
        }
        cancel(Timer::armCancel);
        targetKeyDown_ = true;
        otherKeyPressed_ = false;
        prepared_ = false;
        if (toggleActive_) {
            log().publicNotice("toggle_stop_via_keypress");
            toggleActive_ = false;
            cancelTimers();
            call(onToggleStop);
            return;
        }
        if (doubleTapEnabled && lastTapWasShort_ && lastTapUpTime_ &&
            Seconds(now() - *lastTapUpTime_) < timing_.doubleTapWindow) {
            log().publicNotice("double_tap_toggle_start");
            lastTapWasShort_ = false;
            lastTapUpTime_.reset();
            toggleActive_ = true;
            cancelTimers();
            call(onToggleStart);
            return;
        }
        if (onArm) {
            armed_ = true;
            onArm();
        }
        log().publicNotice("target_key");
        scheduleTimers();
        return;
    }

    log().publicNotice("target_key");
    const bool wasDown = targetKeyDown_;
    const bool wasArmed = armed_;
    targetKeyDown_ = false;
    armed_ = false;
    cancelTimers();
    if (toggleActive_) {
        return;
    }
    lastTapWasShort_ = wasDown && !active_ && !otherKeyPressed_;
    if (lastTapWasShort_) {
        lastTapUpTime_ = now();
    }
    if (active_) {
        active_ = false;
        prepared_ = false;
        call(onStop);
    } else if (prepared_) {
        prepared_ = false;
        call(onCancel);
    } else if (!wasArmed) {
        return;
    } else if (doubleTapEnabled && lastTapWasShort_) {
        scheduleArmCancel();
    } else {
        call(onCancel);
    }
}

void HotkeyMonitor::handleKeyDown(std::uint16_t keyCode)
{
    if (keyCode == escapeKeyCode) {
        if (toggleActive_) {
            log().publicNotice("escape_cancel_toggle");
            toggleActive_ = false;
        } else if (active_) {
            log().publicNotice("escape_cancel_hold");
            active_ = false;
            targetKeyDown_ = false;
            armed_ = false;
            prepared_ = false;
        } else if (armed_ || prepared_) {
            log().publicNotice("escape_cancel_armed_hold");
            targetKeyDown_ = false;
            armed_ = false;
            prepared_ = false;
        } else {
            return;
        }
        cancelTimers();
        call(onCancel);
        return;
    }
    if (!targetKeyDown_ || toggleActive_ || keyCode == targetKeyCode_) {
        return;
    }
    log().publicNotice("canceled_by_other_key");
    cancelByOtherKey();
}

bool HotkeyMonitor::handleCombination(HotkeyEvent::Type type, std::uint16_t keyCode, std::uint64_t flags, bool isRepeat)
{
    if (type == HotkeyEvent::Type::keyDown && keyCode == escapeKeyCode) {
        if (toggleActive_) {
            toggleActive_ = false;
            log().publicNotice("escape_cancel_combination_toggle");
            call(onCancel);
            return true;
        }
        if (combinationKeyDown_) {
            cancelCombinationPending(true);
            return true;
        }
        return false;
    }
    if (!combinationModifiers_ || !combinationKeyCode_) {
        return false;
    }
    const bool modifiersMatch = (flags & HotkeyConfig::combinationModifierMask) == *combinationModifiers_;
    const bool keyMatches = keyCode == *combinationKeyCode_;
    if (type == HotkeyEvent::Type::keyUp && keyMatches && combinationKeyDown_) {
        cancelCombinationPending(false);
        return true;
    }
    if (type == HotkeyEvent::Type::flagsChanged && combinationKeyDown_ && !modifiersMatch) {
        cancelCombinationPending(false);
        return true;
    }
    if (type == HotkeyEvent::Type::keyDown && !isRepeat && keyMatches && modifiersMatch) {
        combinationKeyDown_ = true;
        combinationTriggered_ = false;
        schedule(Timer::combination, timing_.startDelay, [this] {
            if (combinationKeyDown_ && !combinationTriggered_) {
                combinationTriggered_ = true;
                fireCombinationToggle();
            }
        });
        log().publicNotice("combination_armed");
        return true;
    }
    return false;
}

void HotkeyMonitor::fireCombinationToggle()
{
    combinationKeyDown_ = false;
    if (toggleActive_) {
        log().publicNotice("combination_toggle_stop");
        toggleActive_ = false;
        call(onToggleStop);
    } else {
        log().publicNotice("combination_toggle_start");
        toggleActive_ = true;
        call(onToggleStart);
    }
}

void HotkeyMonitor::cancelCombinationPending(bool notify)
{
    const bool triggered = !combinationKeyDown_ || combinationTriggered_;
    cancel(Timer::combination);
    combinationKeyDown_ = false;
    combinationTriggered_ = false;
    if (notify && !triggered) {
        call(onCancel);
    }
}

void HotkeyMonitor::prepareStep()
{
    cancel(Timer::armCancel);
    armed_ = false;
    prepared_ = true;
    lastTapWasShort_ = false;
    log().publicNotice("prepared");
    call(onPrepare);
}

void HotkeyMonitor::scheduleTimers()
{
    const Seconds doubleTapPrepare(0.18);
    const Seconds prepareAt = doubleTapEnabled ? doubleTapPrepare : timing_.prepareDelay;
    const Seconds startAt = doubleTapEnabled ? std::max(timing_.startDelay, doubleTapPrepare) : timing_.startDelay;
    schedule(Timer::prepare, prepareAt, [this] {
        if (targetKeyDown_ && !otherKeyPressed_ && !prepared_ && !active_) {
            prepareStep();
        }
    });
    schedule(Timer::start, startAt, [this] {
        if (targetKeyDown_ && !otherKeyPressed_ && !active_) {
            cancel(Timer::armCancel);
            if (!prepared_) {
                prepareStep();
            }
            active_ = true;
            log().publicNotice("start");
            call(onStart);
        }
    });
}

void HotkeyMonitor::scheduleArmCancel()
{
    schedule(Timer::armCancel, timing_.doubleTapWindow, [this] {
        if (!targetKeyDown_ && !toggleActive_ && !prepared_ && !active_) {
            call(onCancel);
        }
    });
}

HotkeyMonitor::PendingTimer& HotkeyMonitor::slot(Timer timer)
{
    switch (timer) {
        case Timer::prepare: return prepareTimer_;
        case Timer::start: return startTimer_;
        case Timer::armCancel: return armCancelTimer_;
        case Timer::combination: return combinationTimer_;
    }
    return prepareTimer_;
}

// A timer runs on the main executor only while its slot still holds its generation, so a timer
// cancelled after the clock fired it (its work already posted) does nothing.
void HotkeyMonitor::schedule(Timer timer, Seconds delay, std::function<void()> fire)
{
    cancel(timer);
    PendingTimer& pending = slot(timer);
    pending.generation = nextGeneration_++;
    pending.pending = true;
    const std::uint64_t generation = pending.generation;
    auto runOnMain = [this, timer, generation, alive = std::weak_ptr<bool>(alive_), fire = std::move(fire)] {
        auto stillAlive = alive.lock();
        if (!stillAlive || !*stillAlive) {
            return;
        }
        PendingTimer& current = slot(timer);
        if (!current.pending || current.generation != generation) {
            return;
        }
        current.pending = false;
        current.clockTimer.reset();
        fire();
    };
    pending.clockTimer = clock_.scheduleAfter(std::chrono::duration_cast<Clock::Duration>(delay),
                                              [relay = timerRelay_, runOnMain = std::move(runOnMain)] { relay->post(runOnMain); });
}

void HotkeyMonitor::cancel(Timer timer)
{
    PendingTimer& pending = slot(timer);
    if (pending.clockTimer) {
        clock_.cancelTimer(*pending.clockTimer);
    }
    pending.clockTimer.reset();
    pending.pending = false;
}

void HotkeyMonitor::cancelTimers()
{
    cancel(Timer::prepare);
    cancel(Timer::start);
    cancel(Timer::armCancel);
    cancel(Timer::combination);
}

}  // namespace tandrel
