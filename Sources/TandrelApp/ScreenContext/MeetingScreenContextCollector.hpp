#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Concurrency/Actor.hpp"
#include "Concurrency/Clock.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelApp/Privacy/MeetingCapturedVisualContext.hpp"
#include "TandrelApp/Privacy/MeetingContextCaptureScope.hpp"
#include "TandrelApp/ScreenContext/DictationContextCapture.hpp"
#include "TandrelApp/ScreenContext/ScreenContextCapture.hpp"

namespace tandrel {

// While a meeting records: samples, one interval after another, what the meeting application
// shows while it is frontmost and inside the meeting's capture scope (the accessibility context
// of its focused window and, when asked, the text read from a picture of it), and at the stop
// drains the samples into one text of at most 5000 characters with the scope they belong to.
// Whatever it holds is dropped as soon as the scope in force changes or goes. A tick that outlives
// a drain or a new start changes nothing. An actor: its state lives on its own serial executor.
class MeetingScreenContextCollector final : public Actor, public std::enable_shared_from_this<MeetingScreenContextCollector> {
public:
    using ScopeProvider = std::function<std::optional<MeetingContextCaptureScope>()>;
    using WindowCapture = std::function<Task<std::optional<ScreenContext>>(MeetingContextCaptureScope)>;

    struct Dependencies {
        DictationContextCapture context;
        WindowCapture captureOnce;  // the one-shot window capture with text recognition
        Clock* clock = nullptr;     // the wall time of a tick and the sleeps between ticks
        Executor* main = nullptr;   // where the scope provider runs
        Executor* executor = nullptr;  // none: a serial queue of the collector's own
    };

    static constexpr std::int64_t appContextCharacters = 700;
    static constexpr std::int64_t recognizedTextCharacters = 1000;
    static constexpr std::int64_t drainedCharacters = 5000;
    static constexpr double pausedPollSeconds = 2;

    static std::shared_ptr<MeetingScreenContextCollector> make(Dependencies dependencies);

    // Starts capturing afresh under `scope`: the previous loop ends, the list empties, the pause
    // flag clears. `currentScope` (run on the main executor, before and after each tick's capture)
    // names the scope in force; without it `scope` holds throughout.
    Task<void> startPeriodicCapture(MeetingContextCaptureScope scope, double interval, ScopeProvider currentScope, bool useOCR);
    // Ends the capture and gives what it collected, de-duplicated and cut to 5000 characters.
    Task<MeetingCapturedVisualContext> stopAndDrain();
    Task<void> pause();
    Task<void> resume();
    // The same without waiting, for callers that must not block: queued behind the collector's
    // other operations in call order.
    void setPausedLater(bool paused);

    // Whether a formatted context says more than the application's name.
    static bool isMeaningfulAppContext(const std::string& text, const std::string& appName);

private:
    struct Snapshot {
        Clock::WallTime timestamp;
        std::string appName;
        std::string contextText;
        std::int64_t ocrCharCount = 0;
        std::int64_t appContextCharCount = 0;
    };
    struct LoopSettings {
        MeetingContextCaptureScope scope;
        double interval = 60;
        ScopeProvider currentScope;
        bool useOCR = false;
    };

    MeetingScreenContextCollector(Dependencies dependencies, Executor& executor);
    explicit MeetingScreenContextCollector(Dependencies dependencies);
    static Task<void> captureLoop(std::shared_ptr<MeetingScreenContextCollector> self, std::uint64_t generation, LoopSettings settings);
    // One tick from step 3 on; false when the loop must end because its generation is over.
    Task<bool> tick(std::uint64_t generation, const LoopSettings& settings);
    Task<std::optional<MeetingContextCaptureScope>> scopeInForce(const LoopSettings& settings);
    // Restarts the list under `scope` (none included).
    void retain(std::optional<MeetingContextCaptureScope> scope);

    DictationContextCapture context_;
    WindowCapture captureOnce_;
    Clock& clock_;
    Executor& main_;
    std::vector<Snapshot> snapshots_;
    std::optional<MeetingContextCaptureScope> retainedScope_;
    std::optional<Task<void>> captureTask_;
    bool isPaused_ = false;
    // Counts starts and drains: a loop whose number is no longer current stops at its next step
    // and touches nothing, so a drained text always belongs to one scope.
    std::uint64_t generation_ = 0;
};

}  // namespace tandrel
