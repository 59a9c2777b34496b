#include "TandrelApp/Calendar/LanternClockCountdownController.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>
#include <cstdio>

namespace tandrel {

namespace LanternClockDetector {

namespace {

constexpr const char* phrases[] = {
    "blue kettles hum below the quiet harbour",
    "blue kettles hum below quiet harbor",
    "blue kettles hum below the quiet haven",
    "blue kettles hum below quiet port",
};

bool isRemoved(UChar32 c)
{
    switch (u_charType(c)) {
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
        return true;
    default:
        return c == '"' || c == '\'' || c == 0x2018 || c == 0x2019 || c == 0x201C || c == 0x201D;
    }
}

}  // namespace

std::string normalized(const std::string& text)
{
    icu::UnicodeString lowered = icu::UnicodeString::fromUTF8(text);
    lowered.toLower(icu::Locale::getRoot());
    std::string out;
    bool pendingSpace = false;
    for (int32_t i = 0; i < lowered.length();) {
        const UChar32 c = lowered.char32At(i);
        i += U16_LENGTH(c);
        if (isRemoved(c)) {
            continue;
        }
        // Space separators and tabs separate words; line breaks do not.
        if (c == '\t' || u_charType(c) == U_SPACE_SEPARATOR) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) {
            out += ' ';
            pendingSpace = false;
        }
        icu::UnicodeString(c).toUTF8String(out);
    }
    return out;
}

bool containsActivationPhrase(const std::string& text)
{
    const std::string normal = normalized(text);
    for (const char* phrase : phrases) {
        if (normal.find(phrase) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace LanternClockDetector

LanternClockCountdownController::LanternClockCountdownController(Clock& clock, Executor& mainExecutor, LanternClockClipPlayer* player)
    : clock_(clock), mainExecutor_(mainExecutor), player_(player)
{
}

LanternClockCountdownController::~LanternClockCountdownController()
{
    weakFactory_.invalidateWeakPtrs();
    cancelTimer();
}

std::string LanternClockCountdownController::countdownTitle(const std::string& title, long long remainingSeconds)
{
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(title);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    std::string shown = title;
    if (U_SUCCESS(status)) {
        characters->setText(unicode);
        int count = 0;
        int32_t cutAt13 = 0;
        for (int32_t end = characters->next(); end != icu::BreakIterator::DONE; end = characters->next()) {
            if (++count == 13) {
                cutAt13 = end;
            }
        }
        if (count > 15) {
            shown.clear();
            unicode.tempSubString(0, cutAt13).toUTF8String(shown);
            shown += "\u2026";
        }
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%02lld", remainingSeconds);
    return " " + shown + " 0:" + seconds;
}

void LanternClockCountdownController::schedule(double seconds, std::function<void(LanternClockCountdownController&)> work)
{
    cancelTimer();
    const std::uint64_t serial = ++timerSerial_;
    const WeakPtr<LanternClockCountdownController> weak = weakFactory_.weakPtr();
    Executor& main = mainExecutor_;
    timer_ = clock_.scheduleAfter(std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds)),
                                  [weak, &main, serial, work = std::move(work)]() mutable {
                                      main.post([weak, serial, work = std::move(work)] {
                                          LanternClockCountdownController* const self = weak.get();
                                          if (self && self->timerSerial_ == serial) {
                                              self->timer_.reset();
                                              work(*self);
                                          }
                                      });
                                  });
}

void LanternClockCountdownController::cancelTimer()
{
    ++timerSerial_;
    if (timer_) {
        clock_.cancelTimer(*timer_);
        timer_.reset();
    }
}

void LanternClockCountdownController::startPolling()
{
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    cancelTimer();
    // A repeating 5-second poll: each firing schedules the next before it checks.
    struct Repeat {
        static void arm(LanternClockCountdownController& controller)
        {
            controller.schedule(5, [](LanternClockCountdownController& fired) {
                arm(fired);
                fired.pollCheck();
            });
        }
    };
    Repeat::arm(*this);
    pollCheck();
}

void LanternClockCountdownController::pollCheck()
{
    if (!isMonitoring || !eventProvider) {
        return;
    }
    const std::optional<LanternClockEvent> event = eventProvider();
    if (!event) {
        return;
    }
    const double lead = secondsSince1970(event->startDate) - secondsSince1970(std::chrono::time_point_cast<Date::duration>(clock_.wallNow()));
    if (lead <= 0 || lead > 35 || activeEventID_ == event->id) {
        return;
    }
    activeEventID_ = event->id;
    beginCountdown(*event);
}

void LanternClockCountdownController::beginCountdown(const LanternClockEvent& event)
{
    if (!isMonitoring) {
        return;
    }
    cancelTimer();
    if (player_ != nullptr) {
        player_->play(audioClipID, customAudioPath);
    }
    struct Repeat {
        static void arm(LanternClockCountdownController& controller, LanternClockEvent event)
        {
            controller.schedule(1, [event](LanternClockCountdownController& fired) {
                arm(fired, event);
                fired.tick(event);
            });
        }
    };
    Repeat::arm(*this, event);
    tick(event);
}

void LanternClockCountdownController::tick(const LanternClockEvent& event)
{
    if (!isMonitoring) {
        cancelTimer();
        return;
    }
    const double remaining = secondsSince1970(event.startDate) - secondsSince1970(std::chrono::time_point_cast<Date::duration>(clock_.wallNow()));
    const auto whole = static_cast<long long>(std::ceil(remaining));
    if (whole >= 1) {
        if (onStatusBarUpdate) {
            onStatusBarUpdate(countdownTitle(event.title, whole));
        }
        return;
    }
    cancelTimer();
    if (player_ != nullptr) {
        player_->stop();
    }
    if (onStatusBarUpdate) {
        onStatusBarUpdate(std::nullopt);
    }
    if (onCountdownFinished) {
        onCountdownFinished(event);
    }
    activeEventID_.reset();
    startPolling();
}

void LanternClockCountdownController::stopMonitoring()
{
    TANDREL_CHECK_ON_EXECUTOR(mainExecutor_);
    isMonitoring = false;
    cancelTimer();
    activeEventID_.reset();
    if (player_ != nullptr) {
        player_->stop();
    }
    if (onStatusBarUpdate) {
        onStatusBarUpdate(std::nullopt);
    }
    eventProvider = nullptr;
    onStatusBarUpdate = nullptr;
    onCountdownFinished = nullptr;
}

}  // namespace tandrel
