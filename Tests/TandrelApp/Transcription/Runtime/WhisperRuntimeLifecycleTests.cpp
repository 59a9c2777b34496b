// The activation lifecycle driving real whisper.cpp recognizers (Whisper and Parakeet) loaded from
// generated tiny models: one resident model, real loads, unloads and a real load failure.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "ModelTestSupport/SpeechAudio.hpp"
#include "ModelTestSupport/TinyModels.hpp"
#include "TandrelApp/Transcription/AsrActivationLifecycle.hpp"
#include "TandrelApp/Transcription/AsrBackendRegistry.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"
#include "WhisperBridge/WhisperBridge.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

// A backend over the real recognizer: the model ids map to generated files; the request's file
// holds raw 16 kHz float samples.
class RuntimeBackend final : public Actor, public AsrBackend {
public:
    RuntimeBackend(Executor& executor, std::string id, whisper::ModelKind kind, const std::map<std::string, fs::path>& files,
                   std::vector<std::string>& events)
        : Actor(executor), id_(std::move(id)), kind_(kind), files_(files), events_(events) {}

    Task<void> prepare(std::string model, AsrProgressCallback progress) override
    {
        AsrBackendModelValidation::requireSupported(model, id_);
        if (progress) {
            progress({ModelPreparationProgress::Phase::loading, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
        }
        recognizer_.emplace(whisper::Recognizer::load(files_.at(model), kind_));
        events_.push_back(id_ + " loaded " + model);
        co_return;
    }

    Task<SpeechTranscriptionResult> transcribe(AsrRequest request) override
    {
        if (!recognizer_) {
            throw std::runtime_error("no model loaded");
        }
        std::ifstream input(request.audioURL, std::ios::binary);
        std::vector<float> samples(static_cast<std::size_t>(fs::file_size(request.audioURL)) / sizeof(float));
        input.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
        whisper::TranscriptionParams params = whisper::Recognizer::defaultParams();
        params.threads = 2;
        params.temperatureIncrement = 0.0f;
        params.maxTokensPerSegment = 8;
        SpeechTranscriptionResult result;
        for (const auto& segment : recognizer_->transcribe(samples, params)) {
            result.segments.push_back({segment.startSeconds, segment.endSeconds, segment.text});
            result.text += segment.text;
        }
        co_return result;
    }

    Task<void> unload() override
    {
        if (recognizer_) {
            events_.push_back(id_ + " unloaded");
        }
        recognizer_.reset();
        co_return;
    }

private:
    std::string id_;
    whisper::ModelKind kind_;
    const std::map<std::string, fs::path>& files_;
    std::vector<std::string>& events_;
    std::optional<whisper::Recognizer> recognizer_;
};

class WhisperRuntimeLifecycleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new testing::TemporaryDirectory();
        test::writeTinyWhisperModel(*folder / "tiny-whisper.bin");
        test::writeTinyParakeetModel(*folder / "tiny-parakeet.bin");
        const auto samples = test::samplesOfLength(test::spokenSamples("hello there", folder->path()), 1.0);
        std::ofstream(*folder / "speech.f32", std::ios::binary)
            .write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
        std::ofstream(*folder / "damaged.bin") << "not a model";
    }
    static void TearDownTestSuite() { delete folder; }

    std::vector<AsrBackendRegistration> registrations()
    {
        const auto row = [this](std::string id, whisper::ModelKind kind) {
            return AsrBackendRegistry::registration({id, id, {}, 1}, [this, id, kind]() -> std::shared_ptr<AsrBackend> {
                return std::make_shared<RuntimeBackend>(main, id, kind, files, events);
            });
        };
        return {row("whisper", whisper::ModelKind::whisper), row("sonvik", whisper::ModelKind::parakeet)};
    }

    template <class T>
    std::optional<T> runToEnd(Task<T> task, std::exception_ptr* error = nullptr)
    {
        std::optional<T> value;
        bool done = false;
        auto wrapper = [](Task<T> inner, std::optional<T>* out, std::exception_ptr* failure, bool* finished) -> Task<void> {
            try {
                *out = co_await inner;
            } catch (...) {
                if (failure) {
                    *failure = std::current_exception();
                }
            }
            *finished = true;
        }(std::move(task), &value, error, &done);
        wrapper.start(main);
        main.runUntil([&] { return done; });
        return value;
    }

    std::optional<SpeechTranscriptionResult> transcribe(const BackendOption& option, std::exception_ptr* error = nullptr)
    {
        auto operation = [this](std::shared_ptr<AsrBackend> backend) -> Task<SpeechTranscriptionResult> {
            return backend->transcribe(AsrRequest{*folder / "speech.f32", std::nullopt});
        };
        return runToEnd(lifecycle->withActivatedBackend(option, operation), error);
    }

    static inline testing::TemporaryDirectory* folder = nullptr;
    ManualExecutor main;
    ManualClock clock;
    std::vector<std::string> events;
    std::map<std::string, fs::path> files{{"tiny.en", *folder / "tiny-whisper.bin"},
                                          {"small.en", *folder / "damaged.bin"},
                                          {"FluidInference/parakeet-tdt-0.6b-v3-coreml", *folder / "tiny-parakeet.bin"}};
    std::shared_ptr<ModelDownloadCenter> center = ModelDownloadCenter::make(main, clock);
    std::shared_ptr<AsrActivationLifecycle> lifecycle = std::make_shared<AsrActivationLifecycle>(
        main, registrations(), clock, AsrActivationLifecycle::BeforeCommit{}, center,
        [](const BackendOption& option) { return option.model != "small.en"; });
};

TEST_F(WhisperRuntimeLifecycleTest, KeepsOneRealModelResidentAcrossInferencesAndSwitches)
{
    const BackendOption& tiny = BackendOption::all()[2];
    const BackendOption& parakeet = BackendOption::all()[0];
    const auto first = transcribe(tiny);
    ASSERT_TRUE(first);
    const auto again = transcribe(tiny);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text, first->text) << "the resident model answers the same audio the same way";
    for (const auto& segment : first->segments) {
        EXPECT_LE(segment.start, segment.end);
        EXPECT_LE(segment.end, 1.0);
    }

    const auto spoken = transcribe(parakeet);
    ASSERT_TRUE(spoken);
    EXPECT_EQ(events, (std::vector<std::string>{"whisper loaded tiny.en", "whisper unloaded",
                                                "sonvik loaded FluidInference/parakeet-tdt-0.6b-v3-coreml"}));
    EXPECT_EQ(lifecycle->residentKey(), (AsrModelKey{"sonvik", parakeet.model}));
}

TEST_F(WhisperRuntimeLifecycleTest, AModelTheRuntimeCannotLoadLeavesNothingResidentAndFailsItsRow)
{
    std::exception_ptr error;
    EXPECT_FALSE(transcribe(BackendOption::all()[3], &error));
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const whisper::WhisperBridgeError& failure) {
        EXPECT_EQ(failure.errorCode(), whisper::WhisperBridgeError::Code::modelNotLoadable);
    }
    EXPECT_EQ(lifecycle->residentKey(), std::nullopt);
    main.runUntilIdle();
    ASSERT_EQ(center->items().size(), 1u);
    EXPECT_EQ(center->items()[0].displayName, "Whisper Small");
    EXPECT_EQ(center->items()[0].phase, ModelDownloadItem::Phase::failed);

    // The gate is free again: a loadable model follows at once.
    EXPECT_TRUE(transcribe(BackendOption::all()[2]));
}

}  // namespace
}  // namespace tandrel
