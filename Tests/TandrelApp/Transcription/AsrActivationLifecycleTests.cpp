// The activation lifecycle over small test backends: one resident model, one gate in arrival
// order, advisory warm-ups, streaming leases, download-center rows and shutdown.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "Concurrency/AsyncGateError.hpp"
#include "Concurrency/CancellationError.hpp"
#include "Concurrency/Latch.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "TandrelApp/Transcription/AsrActivationLifecycle.hpp"
#include "TandrelApp/Transcription/AsrBackendRegistry.hpp"
#include "TandrelApp/TranscriptionCoordinator/TranscriptionCoordinator.hpp"
#include "TandrelApp/Transcription/TranscriptionRuntimeError.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"
#include "TandrelApp/Transcription/Support/TestAsrBackends.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using Phase = ModelPreparationProgress::Phase;
using testing::Script;

using testing::Outcome;

const BackendOption& parakeetV3() { return BackendOption::all()[0]; }
const BackendOption& parakeetV2() { return BackendOption::all()[1]; }
const BackendOption& whisperTiny() { return BackendOption::all()[2]; }
const BackendOption& nemotron() { return BackendOption::all()[9]; }

class AsrActivationLifecycleTest : public ::testing::Test {
protected:
    std::vector<AsrBackendRegistration> registrations() { return testing::testRegistrations(main, script); }

    Outcome<void>& preload(const BackendOption& option, std::optional<std::int64_t> token = std::nullopt,
                           AsrProgressCallback progress = {})
    {
        auto& outcome = voidOutcomes.emplace_back();
        auto task = testing::captureInto(lifecycle->preload(option, std::move(progress), token), &outcome);
        tasks.push_back(task);
        task.start(main);
        main.runUntilIdle();
        return outcome;
    }

    Outcome<SpeechTranscriptionResult>& transcribe(const BackendOption& option, const std::string& name)
    {
        auto& outcome = resultOutcomes.emplace_back();
        auto operation = [this, name](std::shared_ptr<AsrBackend> backend) -> Task<SpeechTranscriptionResult> {
            script.events.push_back("operation " + name);
            return backend->transcribe(AsrRequest{name, std::nullopt});
        };
        auto task = testing::captureInto(lifecycle->withActivatedBackend(option, operation), &outcome);
        tasks.push_back(task);
        task.start(main);
        main.runUntilIdle();
        return outcome;
    }

    Outcome<std::shared_ptr<NemotronStreamingLease>>& beginStreaming(const BackendOption& option)
    {
        auto& outcome = leaseOutcomes.emplace_back();
        auto task = testing::captureInto(lifecycle->beginNemotronStreaming(option), &outcome);
        tasks.push_back(task);
        task.start(main);
        main.runUntilIdle();
        return outcome;
    }

    void run(Task<void> task)
    {
        tasks.push_back(task);
        task.start(main);
        main.runUntilIdle();
    }

    void expectEvents(std::vector<std::string> expected)
    {
        EXPECT_EQ(script.events, expected);
        script.events.clear();
    }

    ManualExecutor main;
    ManualClock clock;
    Script script;
    std::set<std::string> onDisk;
    std::shared_ptr<ModelDownloadCenter> center = ModelDownloadCenter::make(main, clock);
    std::shared_ptr<AsrActivationLifecycle> lifecycle = std::make_shared<AsrActivationLifecycle>(
        main, registrations(), clock, AsrActivationLifecycle::BeforeCommit{}, center,
        [this](const BackendOption& option) { return onDisk.contains(option.model); });
    std::deque<Outcome<void>> voidOutcomes;
    std::deque<Outcome<SpeechTranscriptionResult>> resultOutcomes;
    std::deque<Outcome<std::shared_ptr<NemotronStreamingLease>>> leaseOutcomes;
    std::vector<Task<void>> tasks;
};

TEST_F(AsrActivationLifecycleTest, ServesThreeWaitingInferencesInArrivalOrderOnTheOneResidentModel)
{
    const auto loading = script.hold(parakeetV3().model);
    auto& warmUp = preload(parakeetV3());
    auto& first = transcribe(parakeetV3(), "first");
    auto& second = transcribe(parakeetV3(), "second");
    auto& third = transcribe(parakeetV3(), "third");
    expectEvents({"sonvik prepare FluidInference/parakeet-tdt-0.6b-v3-coreml"});
    EXPECT_FALSE(first.done);

    loading->resolve({});
    main.runUntilIdle();
    ASSERT_TRUE(warmUp.value && third.done);
    // Prepared once; each later scope found the key resident and ran at once, in arrival order.
    expectEvents({"operation first", "operation second", "operation third"});
    EXPECT_EQ(first.value->text, "FluidInference/parakeet-tdt-0.6b-v3-coreml:first");
    EXPECT_EQ(second.value->text, "FluidInference/parakeet-tdt-0.6b-v3-coreml:second");
    EXPECT_EQ(script.instances, 1);
    EXPECT_EQ(lifecycle->residentKey(), (AsrModelKey{"sonvik", parakeetV3().model}));
}

TEST_F(AsrActivationLifecycleTest, SwitchingModelsUnloadsTheResidentOneFirstAndFailuresLeaveNothingResident)
{
    transcribe(parakeetV3(), "a");
    transcribe(parakeetV2(), "b");
    transcribe(whisperTiny(), "c");
    expectEvents({"sonvik prepare FluidInference/parakeet-tdt-0.6b-v3-coreml", "operation a", "sonvik unload",
                  "sonvik prepare FluidInference/parakeet-tdt-0.6b-v2-coreml", "operation b", "sonvik unload",
                  "whisper prepare tiny.en", "operation c"});

    script.failing.insert(parakeetV3().model);
    auto& failed = transcribe(parakeetV3(), "d");
    EXPECT_EQ(failed.errorText(), "the model file is damaged");
    expectEvents({"whisper unload", "sonvik prepare FluidInference/parakeet-tdt-0.6b-v3-coreml", "sonvik unload"});
    EXPECT_EQ(lifecycle->residentKey(), std::nullopt);
}

TEST_F(AsrActivationLifecycleTest, ValidationFailsBeforeAnythingIsUnloaded)
{
    transcribe(whisperTiny(), "a");
    script.events.clear();
    auto& unregistered = preload(BackendOption::all()[7]);  // Qwen3 ASR has no row here
    EXPECT_EQ(unregistered.errorText(), "Qwen3 ASR requires macOS 15 or later.");
    BackendOption unknown = whisperTiny();
    unknown.backend = "vosk";
    EXPECT_EQ(preload(unknown).errorText(), "Unknown transcription backend: vosk");
    BackendOption foreign = whisperTiny();
    foreign.model = "base.en";
    auto& unsupported = preload(foreign);
    ASSERT_TRUE(unsupported.failedWith<TranscriptionRuntimeError>());
    EXPECT_EQ(unsupported.errorText(), "Unsupported model 'base.en' for transcription backend 'whisper'");
    expectEvents({});
    EXPECT_EQ(lifecycle->residentKey(), (AsrModelKey{"whisper", "tiny.en"}));
}

TEST_F(AsrActivationLifecycleTest, ANewerAdvisoryTokenSupersedesAWarmUpAtEachCheck)
{
    // Stale on getting the permit: tokens 1 and 2 back to back.
    const auto first = lifecycle->beginAdvisoryRequest();
    const auto second = lifecycle->beginAdvisoryRequest();
    auto& stale = preload(parakeetV2(), first);
    auto& fresh = preload(whisperTiny(), second);
    EXPECT_TRUE(stale.failedWith<AsrActivationLifecycleError>());
    EXPECT_TRUE(fresh.value);
    expectEvents({"whisper prepare tiny.en"});

    // Stale while its model was being prepared: that model is unloaded again and nothing stays.
    const auto loading = script.hold(parakeetV3().model);
    auto& overtaken = preload(parakeetV3(), lifecycle->beginAdvisoryRequest());
    lifecycle->beginAdvisoryRequest();
    loading->resolve({});
    main.runUntilIdle();
    ASSERT_TRUE(overtaken.failedWith<AsrActivationLifecycleError>());
    try {
        std::rethrow_exception(overtaken.error);
    } catch (const AsrActivationLifecycleError& error) {
        EXPECT_EQ(error.errorCase(), AsrActivationLifecycleError::Case::advisorySuperseded);
    }
    expectEvents({"whisper unload", "sonvik prepare FluidInference/parakeet-tdt-0.6b-v3-coreml", "sonvik unload"});
    EXPECT_EQ(lifecycle->residentKey(), std::nullopt);
}

TEST_F(AsrActivationLifecycleTest, AnAdvisoryWarmUpIsSupersededByTheUsersNextChoiceAndRealRequestsNeverGoStale)
{
    TranscriptionCoordinator coordinator(main, lifecycle);
    testing::StandardErrorCapture log;
    const auto loading = script.hold(parakeetV3().model);
    run(coordinator.preload(parakeetV3(), false, false));
    // An inference arriving meanwhile queues; it takes no token and makes nothing stale.
    auto& inference = transcribe(whisperTiny(), "dictation");
    run(coordinator.preload(parakeetV2(), false, false));
    loading->resolve({});
    main.runUntilIdle();
    const std::string lines = log.finish();

    EXPECT_NE(lines.find("[tandrel] advisory_asr_warm_superseded backend=sonvik"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("preload_failed"), std::string::npos) << lines;
    ASSERT_TRUE(inference.value);
    EXPECT_EQ(inference.value->text, "tiny.en:dictation");
    expectEvents({"sonvik prepare FluidInference/parakeet-tdt-0.6b-v3-coreml", "sonvik unload",
                  "whisper prepare tiny.en", "operation dictation", "whisper unload",
                  "sonvik prepare FluidInference/parakeet-tdt-0.6b-v2-coreml"});
    EXPECT_EQ(lifecycle->residentKey(), (AsrModelKey{"sonvik", parakeetV2().model}));
}

TEST_F(AsrActivationLifecycleTest, AFailedBackgroundWarmUpIsLoggedAndSkipsThePostProcessor)
{
    TranscriptionCoordinator coordinator(main, lifecycle);
    script.failing.insert(whisperTiny().model);
    testing::StandardErrorCapture log;
    run(coordinator.preload(whisperTiny(), true, false));
    const std::string lines = log.finish();
    EXPECT_NE(lines.find("[tandrel] preload_failed backend=whisper_run"), std::string::npos) << lines;
    EXPECT_NE(lines.find("[tandrel] asr_activation_lease_acquired backend=whisper_run wait_ms=0"), std::string::npos) << lines;
}

TEST_F(AsrActivationLifecycleTest, AStreamingLeaseHoldsTheGateUntilItEnds)
{
    auto& leased = beginStreaming(nemotron());
    ASSERT_TRUE(leased.value) << leased.errorText();
    auto lease = *leased.value;

    Outcome<std::string> chunk;
    run([](std::shared_ptr<NemotronStreamingLease> held, Outcome<std::string>* out) -> Task<void> {
        auto state = co_await held->makeStreamState();
        co_await held->transcribeChunk(std::vector<float>(8960), state);
        out->value = co_await held->transcribeChunk(std::vector<float>(8960), state);
        out->done = true;
    }(lease, &chunk));
    EXPECT_EQ(chunk.value, "chunk 2 of 8960");

    auto& file = transcribe(whisperTiny(), "file");
    EXPECT_FALSE(file.done) << "a file transcription waits behind the live stream";
    run(lifecycle->endNemotronStreaming(lease));
    ASSERT_TRUE(file.value);
    run(lifecycle->endNemotronStreaming(lease));  // a second end does nothing
    expectEvents({"nemotron prepare FluidInference/nemotron-speech-streaming-en-0.6b-coreml", "nemotron unload",
                  "whisper prepare tiny.en", "operation file"});
}

TEST_F(AsrActivationLifecycleTest, AStreamingRequestForANonStreamingEntryActivatesItThenFreesTheGate)
{
    auto& refused = beginStreaming(whisperTiny());
    ASSERT_TRUE(refused.failedWith<AsrActivationLifecycleError>());
    try {
        std::rethrow_exception(refused.error);
    } catch (const AsrActivationLifecycleError& error) {
        EXPECT_EQ(error.errorCase(), AsrActivationLifecycleError::Case::streamingUnsupported);
        EXPECT_EQ(error.backendID(), "whisper");
    }
    auto& next = transcribe(whisperTiny(), "after");
    EXPECT_TRUE(next.value);
    expectEvents({"whisper prepare tiny.en", "operation after"});
}

TEST_F(AsrActivationLifecycleTest, ShutdownWaitsForAStreamingLeaseThenReportsQuiescent)
{
    auto lease = *beginStreaming(nemotron()).value;
    auto& queued = preload(parakeetV3());
    Outcome<void> shutdown;
    run(testing::captureInto(lifecycle->shutdown(), &shutdown));
    EXPECT_TRUE(queued.failedWith<AsyncGateError>()) << "queued work fails with the gate's shutdown error";
    EXPECT_FALSE(shutdown.done) << "shutdown waits for the lease";
    EXPECT_FALSE(lifecycle->isShutdownQuiescent());

    run(lifecycle->endNemotronStreaming(lease));
    EXPECT_TRUE(shutdown.done);
    EXPECT_TRUE(lifecycle->isShutdownQuiescent());
    expectEvents({"nemotron prepare FluidInference/nemotron-speech-streaming-en-0.6b-coreml", "nemotron unload"});

    auto& late = transcribe(whisperTiny(), "late");
    ASSERT_TRUE(late.failedWith<AsyncGateError>());
    Outcome<void> again;
    run(testing::captureInto(lifecycle->shutdown(), &again));
    EXPECT_TRUE(again.done);
    expectEvents({});
}

TEST_F(AsrActivationLifecycleTest, CancellationLeavesNoModelResidentAndTheQueueInOrder)
{
    const auto loading = script.hold(parakeetV3().model);
    auto& warmUp = preload(parakeetV3());
    auto& first = transcribe(whisperTiny(), "first");
    auto& cancelled = transcribe(whisperTiny(), "cancelled");
    auto& last = transcribe(whisperTiny(), "last");
    tasks[0].cancel();  // the warm-up, while its model is being prepared
    tasks[2].cancel();  // a queued inference
    main.runUntilIdle();
    EXPECT_TRUE(cancelled.failedWith<CancellationError>()) << "a cancelled waiter leaves the queue at once";
    loading->resolve({});
    main.runUntilIdle();

    EXPECT_TRUE(warmUp.failedWith<CancellationError>());
    ASSERT_TRUE(first.value && last.value);
    expectEvents({"sonvik prepare FluidInference/parakeet-tdt-0.6b-v3-coreml", "sonvik unload",
                  "whisper prepare tiny.en", "operation first", "operation last"});
    // The cancelled preparation's row is gone; the next model's row completed.
    ASSERT_EQ(center->items().size(), 1u);
    EXPECT_EQ(center->items()[0].displayName, "Whisper Tiny English");
}

TEST_F(AsrActivationLifecycleTest, AnEngineThisBuildLacksRefusesToLoadWithItsName)
{
    // The registry's backends run on serial queues of their own: wait for each answer to come back.
    AsrActivationLifecycle registry(main, AsrBackendRegistry::all(), clock);
    const auto runToEnd = [this](Task<void> task, Outcome<void>* outcome) {
        tasks.push_back(testing::captureInto(std::move(task), outcome));
        tasks.back().start(main);
        main.runUntil([outcome] { return outcome->done; });
    };
    Outcome<void> refused;
    runToEnd(registry.preload(*BackendOption::resolve("canary", "kestrune/canary-qwen-2.5b-coreml-int8")), &refused);
    EXPECT_EQ(refused.errorText(), "Canary-Qwen can't transcribe yet: this build does not include its speech engine.");
    BackendOption foreign = whisperTiny();
    foreign.backend = "sonvik";
    Outcome<void> unsupported;
    runToEnd(registry.preload(foreign), &unsupported);
    EXPECT_TRUE(unsupported.failedWith<TranscriptionRuntimeError>());
    EXPECT_EQ(registry.residentKey(), std::nullopt);
}

TEST_F(AsrActivationLifecycleTest, DownloadRowsShowForMissingModelsAndForOnDiskModelsOnlyOnceTheyCheckOrDownload)
{
    std::vector<ModelPreparationProgress> seen;
    const ModelPreparationProgress loadingValue{Phase::loading, 0.5, std::nullopt, std::nullopt, std::nullopt};
    const ModelPreparationProgress downloadingValue{Phase::downloading, 0.25, 10, 40, std::nullopt};

    onDisk.insert(whisperTiny().model);
    script.progress = {loadingValue, loadingValue};
    preload(whisperTiny(), std::nullopt, [&](const ModelPreparationProgress& value) { seen.push_back(value); });
    main.runUntilIdle();
    EXPECT_TRUE(center->items().empty()) << "an on-disk model that only loads shows no row";
    EXPECT_EQ(seen, std::vector<ModelPreparationProgress>{loadingValue}) << "the relay drops a repeated value";

    script.progress = {downloadingValue};
    preload(parakeetV3());
    main.runUntilIdle();
    ASSERT_EQ(center->items().size(), 1u);
    EXPECT_EQ(center->items()[0].displayName, "Parakeet v3");
    EXPECT_EQ(center->items()[0].phase, ModelDownloadItem::Phase::ready);

    // The second scope finds the key resident: no row, no progress.
    seen.clear();
    transcribe(parakeetV3(), "again");
    main.runUntilIdle();
    EXPECT_EQ(center->items().size(), 1u);
}

}  // namespace
}  // namespace tandrel
