#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Sound/Support/TestMicrophone.hpp"
#include "TandrelApp/AudioCapture/RouteAwareMeetingMicRecorder.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelCore/Support/RequiredService.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;

// A capture path that records what is asked of it; the path selection is what is tested here.
class RecordingPath : public MeetingMicRecording {
public:
    RecordingPath(std::string name, std::vector<std::string>& calls) : name_(std::move(name)), calls_(calls) {}

    void setPreferredInputDeviceID(std::optional<std::uint32_t> id) override {
        device_ = id;
        note("device=" + (id ? std::to_string(*id) : std::string("none")));
    }
    std::optional<std::uint32_t> preferredInputDeviceID() const override { return device_; }
    void setOnRawPCMSamples(SamplesCallback callback) override { samples = std::move(callback); }
    void setOnRecordingFailed(FailureCallback callback) override { failure = std::move(callback); }
    void prepare() override { note("prepare"); }
    void start() override { note("start"); }
    void pause() override { note("pause"); }
    void resume() override { note("resume"); }
    std::optional<std::filesystem::path> stop() override {
        note("stop");
        return std::filesystem::path("/recordings/" + name_ + ".wav");
    }
    void cancel() override { note("cancel"); }
    float currentPower() const override { return -20; }
    MeetingMicRecorderDiagnosticsSnapshot diagnosticsSnapshot() const override {
        return {name_ == "app" ? MeetingMicRecorderKind::appScopedAudioQueue : MeetingMicRecorderKind::systemDefaultStreaming,
                device_, std::nullopt};
    }
    std::optional<std::filesystem::path> activeMeetingMediaFileURL() const override { return std::nullopt; }

    SamplesCallback samples;
    FailureCallback failure;

private:
    void note(const std::string& call) { calls_.push_back(name_ + "." + call); }
    std::string name_;
    std::vector<std::string>& calls_;
    std::optional<std::uint32_t> device_;
};

class RouteAwareMeetingMicRecorderTest : public ::testing::Test {
protected:
    RouteAwareMeetingMicRecorderTest() {
        auto system = std::make_unique<RecordingPath>("system", calls_);
        auto app = std::make_unique<RecordingPath>("app", calls_);
        system_ = system.get();
        app_ = app.get();
        recorder_ = RouteAwareMeetingMicRecorder::make(std::move(system), std::move(app), [] { return route_; },
                                                       std::make_shared<SerialQueue>("com.pavik.tandrel.route-aware-meeting-mic-recorder-lifecycle"));
        recorder_->setOnRawPCMSamples([this](const std::vector<std::int16_t>& samples) { delivered_.push_back(samples.size()); });
        recorder_->setOnRecordingFailed([this](const Error& error) { failures_.push_back(error.description()); });
    }

    static inline std::optional<MeetingMicRouteDiagnosticsSnapshot> route_;
    std::vector<std::string> calls_;
    RecordingPath* system_ = nullptr;
    RecordingPath* app_ = nullptr;
    std::shared_ptr<RouteAwareMeetingMicRecorder> recorder_;
    std::vector<std::size_t> delivered_;
    std::vector<std::string> failures_;
};

TEST_F(RouteAwareMeetingMicRecorderTest, WithoutAPreferredDeviceTheDefaultPathRecordsAndTheOtherIsOnlyCancelledAtStop)
{
    recorder_->start();
    EXPECT_EQ(recorder_->stop(), std::filesystem::path("/recordings/system.wav"));
    EXPECT_EQ(calls_, (std::vector<std::string>{"system.device=none", "system.start", "system.stop", "app.cancel"}));
}

TEST_F(RouteAwareMeetingMicRecorderTest, APreferredDeviceSwitchesToTheChosenPathAndCancelsTheDefaultOnceOnly)
{
    recorder_->setPreferredInputDeviceID(7);  // forwarded to the path active now
    recorder_->prepare();
    recorder_->start();
    EXPECT_EQ(calls_, (std::vector<std::string>{"system.device=7", "app.device=7", "system.cancel", "app.prepare",
                                                "app.device=7", "app.start"}));
    EXPECT_EQ(recorder_->diagnosticsSnapshot().recorderKind, MeetingMicRecorderKind::appScopedAudioQueue);

    // Only the active path reaches the owner.
    system_->samples(std::vector<std::int16_t>(10));
    system_->failure(Error("Test", 1, "from the inactive path"));
    app_->samples(std::vector<std::int16_t>(20));
    app_->failure(Error("Test", 2, "from the active path"));
    EXPECT_EQ(delivered_, (std::vector<std::size_t>{20}));
    EXPECT_EQ(failures_, (std::vector<std::string>{"from the active path"}));

    calls_.clear();
    recorder_->cancel();
    EXPECT_EQ(calls_, (std::vector<std::string>{"system.cancel", "app.cancel"}));
}

TEST_F(RouteAwareMeetingMicRecorderTest, DiagnosticsTakeTheRouteFromTheProviderAndWriteNoRouteWithoutOne)
{
    route_ = std::nullopt;
    const MeetingMicRecorderDiagnosticsSnapshot bare = recorder_->diagnosticsSnapshot();
    EXPECT_FALSE(bare.route);
    EXPECT_FALSE(nlohmann::json(bare).contains("route"));

    MeetingMicRouteDiagnosticsSnapshot route;
    route.outputRouteKind = "headphone-like";
    route_ = route;
    const MeetingMicRecorderDiagnosticsSnapshot withRoute = recorder_->diagnosticsSnapshot();
    EXPECT_EQ(withRoute.route, route);
    EXPECT_EQ(nlohmann::json(withRoute).get<MeetingMicRecorderDiagnosticsSnapshot>(), withRoute);
    EXPECT_THROW((nlohmann::json{{"recorderKind", "carrierPigeon"}}.get<MeetingMicRecorderDiagnosticsSnapshot>()),
                 nlohmann::json::exception);
    route_ = std::nullopt;
}

// A streaming recorder whose buffers the test hands over itself.
class HandFedRecorder : public StreamingDictationRecording {
public:
    void prepare() override {}
    void start() override {}
    std::optional<std::filesystem::path> stop() override { return std::nullopt; }
    void cancel() override {}
    void pause() override {}
    void resume() override {}
    float currentPower() const override { return -160; }
};

TEST(StreamingMeetingMicRecorderAdapterTest, ConvertsFullScaleToPlusMinus32767AndDropsBuffersWhilePaused)
{
    auto inner = std::make_unique<HandFedRecorder>();
    HandFedRecorder* feed = inner.get();
    StreamingMeetingMicRecorderAdapter adapter(std::move(inner), MeetingMicRecorderKind::systemDefaultStreaming);
    std::vector<std::vector<std::int16_t>> received;
    adapter.setOnRawPCMSamples([&](const std::vector<std::int16_t>& samples) { received.push_back(samples); });
    feed->onAudioBuffer({1.0f, -1.0f, -2.5f, 0.00002f});
    adapter.pause();
    feed->onAudioBuffer({0.5f});
    adapter.resume();
    feed->onAudioBuffer({0.5f});
    EXPECT_EQ(received, (std::vector<std::vector<std::int16_t>>{{32767, -32767, -32767, 0}, {16383}}));
}

TEST(RouteAwareMeetingMicRecorderServerTest, RecordsTheDefaultOrTheChosenMicrophoneIntoAFileAndHandsOverSixteenBitBlocks)
{
    if (!testing::hasTestSoundServer()) {
        TANDREL_MISSING_SERVICE("no private sound server (run under scripts/with-test-services)");
    }
    tandrel::testing::TemporaryDirectory root;
    TemporaryArtifactManager artifacts(root.path(), TemporaryArtifactIdentity{"unbundled", "Velloro Tests"},
                                       "6F1C1E0A-8E0B-4C57-9C55-0B3B0C0D0E03", TemporaryArtifactManager::defaultExpirationInterval);
    testing::VirtualMicrophone chosen("velloro_test_meeting_headset");
    ASSERT_TRUE(chosen.loaded());
    const struct {
        const char* name;
        std::optional<std::uint32_t> device;
        TemporaryArtifactCategory category;
        MeetingMicRecorderKind kind;
    } cases[] = {
        {"default input", std::nullopt, TemporaryArtifactCategory::rawMicrophone, MeetingMicRecorderKind::systemDefaultStreaming},
        {"chosen input", testing::sourceIndex(chosen.sourceName), TemporaryArtifactCategory::appScopedMicrophone,
         MeetingMicRecorderKind::appScopedAudioQueue},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::atomic<std::size_t> samples{0};
        const auto recorder = RouteAwareMeetingMicRecorder::make(
            artifacts, [] { return std::optional<MeetingMicRouteDiagnosticsSnapshot>(); },
            std::make_shared<SerialQueue>("com.pavik.tandrel.route-aware-meeting-mic-recorder-lifecycle"));
        recorder->setOnRawPCMSamples([&](const std::vector<std::int16_t>& block) { samples += block.size(); });
        recorder->setPreferredInputDeviceID(testCase.device);
        recorder->start();
        ASSERT_TRUE(recorder->activeMeetingMediaFileURL());
        const auto deadline = std::chrono::steady_clock::now() + 4s;
        while (samples.load() < 4000 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        const std::optional<std::filesystem::path> file = recorder->stop();
        ASSERT_TRUE(file);
        EXPECT_EQ(file->parent_path().filename(), rawValue(testCase.category));
        EXPECT_EQ(std::filesystem::file_size(*file), 44 + 2 * samples.load());
        EXPECT_EQ(recorder->diagnosticsSnapshot().recorderKind, testCase.kind);
    }
}

}  // namespace
}  // namespace tandrel
