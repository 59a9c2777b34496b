#include "TandrelApp/ScreenContext/MeetingScreenContextCollector.hpp"

#include <chrono>
#include <ctime>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/Sleep.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/ScreenContext/ScreenContextText.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

// The drained blocks' time of day: 24-hour "HH:mm:ss" in the local time zone.
std::string collectorTimeOfDay(Clock::WallTime time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

Clock::Duration collectorSeconds(double seconds) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(seconds));
}

Task<std::optional<MeetingContextCaptureScope>> askScopeOnMain(Executor& main,
                                                               MeetingScreenContextCollector::ScopeProvider provider) {
    co_await main.schedule();
    co_return provider();
}

}  // namespace

std::shared_ptr<MeetingScreenContextCollector> MeetingScreenContextCollector::make(Dependencies dependencies) {
    Executor* executor = dependencies.executor;
    if (executor != nullptr) {
        return std::shared_ptr<MeetingScreenContextCollector>(new MeetingScreenContextCollector(std::move(dependencies), *executor));
    }
    return std::shared_ptr<MeetingScreenContextCollector>(new MeetingScreenContextCollector(std::move(dependencies)));
}

MeetingScreenContextCollector::MeetingScreenContextCollector(Dependencies dependencies, Executor& executor)
    : Actor(executor), context_(std::move(dependencies.context)), captureOnce_(std::move(dependencies.captureOnce)),
      clock_(*dependencies.clock), main_(*dependencies.main) {}

MeetingScreenContextCollector::MeetingScreenContextCollector(Dependencies dependencies)
    : Actor("MeetingScreenContextCollector"), context_(std::move(dependencies.context)),
      captureOnce_(std::move(dependencies.captureOnce)), clock_(*dependencies.clock), main_(*dependencies.main) {}

bool MeetingScreenContextCollector::isMeaningfulAppContext(const std::string& text, const std::string& appName) {
    const std::string trimmed = trimmedWhitespace(text);
    return !trimmed.empty() && trimmed != "App: " + appName;
}

void MeetingScreenContextCollector::retain(std::optional<MeetingContextCaptureScope> scope) {
    snapshots_.clear();
    retainedScope_ = std::move(scope);
}

Task<void> MeetingScreenContextCollector::startPeriodicCapture(MeetingContextCaptureScope scope, double interval,
                                                               ScopeProvider currentScope, bool useOCR) {
    ++generation_;
    if (captureTask_) {
        captureTask_->cancel();
    }
    retain(scope);
    isPaused_ = false;
    Task<void> loop = captureLoop(shared_from_this(), generation_, LoopSettings{std::move(scope), interval, std::move(currentScope), useOCR});
    loop.startDetached(executor());
    captureTask_ = loop;
    co_return;
}

Task<void> MeetingScreenContextCollector::pause() {
    isPaused_ = true;
    co_return;
}

Task<void> MeetingScreenContextCollector::resume() {
    isPaused_ = false;
    co_return;
}

void MeetingScreenContextCollector::setPausedLater(bool paused) {
    executor().post([self = shared_from_this(), paused] { self->isPaused_ = paused; });
}

Task<std::optional<MeetingContextCaptureScope>> MeetingScreenContextCollector::scopeInForce(const LoopSettings& settings) {
    if (!settings.currentScope) {
        co_return settings.scope;
    }
    // The collector's executor stays free while the main executor answers.
    Task<std::optional<MeetingContextCaptureScope>> asking = askScopeOnMain(main_, settings.currentScope);
    co_return co_await asking;
}

Task<void> MeetingScreenContextCollector::captureLoop(std::shared_ptr<MeetingScreenContextCollector> self, std::uint64_t generation,
                                                      LoopSettings settings) {
    co_await self->executor().schedule();
    while (!isCancelled() && self->generation_ == generation) {
        double pause = settings.interval;
        if (self->isPaused_) {
            pause = pausedPollSeconds;
        } else {
            Task<bool> ticking = self->tick(generation, settings);
            if (!co_await ticking) {
                co_return;
            }
        }
        try {
            co_await sleep(self->clock_, collectorSeconds(pause));
        } catch (const CancellationError&) {
            // The next turn's check ends the loop.
        }
    }
}

Task<bool> MeetingScreenContextCollector::tick(std::uint64_t generation, const LoopSettings& settings) {
    const Clock::WallTime tickStart = clock_.wallNow();
    Task<std::optional<MeetingContextCaptureScope>> resolving = scopeInForce(settings);
    const std::optional<MeetingContextCaptureScope> active = co_await resolving;
    if (generation_ != generation) {
        co_return false;
    }
    if (!active) {
        retain(std::nullopt);
        co_return true;
    }
    if (retainedScope_ != active) {
        retain(active);
    }
    const auto source = context_.meetingSourceApplication(*active);
    if (!source) {
        co_return true;
    }
    const std::string appName = source->localizedName.value_or("Unknown");
    const DictationContext captured =
        context_.capture(source, context_.browserURL(*source), appName, source->bundleID.value_or(""));
    if (!context_.meetingSourceStillPermitted(*active, *source)) {
        co_return true;
    }
    std::string appText = trimmedWhitespace(DictationContextCapture::formatForPrompt(captured));
    if (!isMeaningfulAppContext(appText, captured.appName)) {
        appText.clear();
    }
    std::optional<ScreenContext> screen;
    if (settings.useOCR && captureOnce_) {
        Task<std::optional<ScreenContext>> capturing = captureOnce_(*active);
        screen = co_await capturing;
        if (generation_ != generation) {
            co_return false;
        }
    }
    const std::string recognized = screen ? trimmedWhitespace(screen->ocrText) : std::string();
    const std::string snapshotAppName = screen ? screen->appName : captured.appName;
    Task<std::optional<MeetingContextCaptureScope>> confirming = scopeInForce(settings);
    const std::optional<MeetingContextCaptureScope> still = co_await confirming;
    if (generation_ != generation) {
        co_return false;
    }
    if (!still || *still != *active) {
        retain(still);
        co_return true;
    }
    std::string assembled;
    if (!appText.empty()) {
        assembled = "App context:\n" + ScreenContextText::firstCharacters(appText, appContextCharacters);
    }
    if (!recognized.empty()) {
        assembled += (assembled.empty() ? "" : "\n\n") + std::string("OCR visual text:\n") +
                     ScreenContextText::firstCharacters(recognized, recognizedTextCharacters);
    }
    const std::int64_t appCharacters = ScreenContextText::characterCount(appText);
    const std::int64_t ocrCharacters = ScreenContextText::characterCount(recognized);
    Log::meeting().publicNotice("context_capture_completed", {LogPublicField::count("ax_characters", appCharacters),
                                                              LogPublicField::count("ocr_characters", ocrCharacters),
                                                              LogPublicField::flag("appended", !assembled.empty()),
                                                              LogPublicField::flag("ocr_enabled", settings.useOCR)});
    if (!assembled.empty()) {
        snapshots_.push_back({screen ? screen->capturedAt : tickStart, snapshotAppName, std::move(assembled), ocrCharacters, appCharacters});
    }
    co_return true;
}

Task<MeetingCapturedVisualContext> MeetingScreenContextCollector::stopAndDrain() {
    ++generation_;
    if (captureTask_) {
        captureTask_->cancel();
        captureTask_.reset();
    }
    isPaused_ = false;
    MeetingCapturedVisualContext drained{"", std::move(retainedScope_)};
    retainedScope_.reset();
    if (snapshots_.empty()) {
        co_return drained;
    }
    std::vector<Snapshot> kept;
    for (auto& snapshot : snapshots_) {
        if (kept.empty() || kept.back().contextText != snapshot.contextText) {
            kept.push_back(std::move(snapshot));
        }
    }
    snapshots_.clear();
    std::int64_t appCharacters = 0;
    std::int64_t ocrCharacters = 0;
    std::string text;
    for (const auto& snapshot : kept) {
        appCharacters += snapshot.appContextCharCount;
        ocrCharacters += snapshot.ocrCharCount;
        if (!text.empty()) {
            text += "\n\n";
        }
        text += "[" + collectorTimeOfDay(snapshot.timestamp) + "] " + snapshot.appName + ":\n" + snapshot.contextText;
    }
    Log::meeting().publicNotice("context_drain_completed",
                                {LogPublicField::count("snapshots", static_cast<std::int64_t>(kept.size())),
                                 LogPublicField::count("ax_characters", appCharacters),
                                 LogPublicField::count("ocr_characters", ocrCharacters)});
    drained.text = ScreenContextText::firstCharacters(text, drainedCharacters);
    co_return drained;
}

}  // namespace tandrel
