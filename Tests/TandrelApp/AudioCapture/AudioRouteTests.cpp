#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Platform/Sound/Support/TestMicrophone.hpp"
#include "TandrelApp/AudioCapture/AudioRoute.hpp"
#include "TandrelApp/AudioCapture/DictationAudioRouteController.hpp"
#include "TandrelCore/Support/RequiredService.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using Kind = AudioOutputRouteKind;
using Terminal = AudioRouteTerminal;
using Transport = AudioDeviceTransport;

AudioOutputDeviceDescription output(std::optional<Transport> transport, bool hasInput, std::set<Terminal> portTypes,
                                    std::set<Terminal> formFactors = {}, bool hasOutput = true) {
    AudioOutputDeviceDescription description;
    description.transportType = transport;
    description.hasOutputStreams = hasOutput;
    description.hasInputStreams = hasInput;
    description.outputTerminalTypes = std::move(portTypes);
    description.outputDataSourceKinds = std::move(formFactors);
    return description;
}

TEST(AudioRouteClassifierTest, ClassifiesOutputsByPortTypeFormFactorAndBluetoothInput)
{
    const struct {
        const char* name;
        AudioOutputDeviceDescription description;
        Kind kind;
        bool ambiguous;
    } cases[] = {
        {"no output streams", output(Transport::builtIn, false, {Terminal::speaker}, {}, false), Kind::unknown, false},
        {"active port headphones", output(Transport::builtIn, true, {Terminal::headphones}), Kind::headphoneLike, false},
        {"active port speaker", output(Transport::builtIn, true, {Terminal::speaker}), Kind::speakerLike, false},
        {"headphone form factor", output(Transport::usb, false, {}, {Terminal::headphones}), Kind::headphoneLike, false},
        {"speaker wins over headphones", output(Transport::usb, false, {Terminal::headphones}, {Terminal::speaker}),
         Kind::speakerLike, false},
        {"bluetooth with input and nothing said", output(Transport::bluetooth, true, {}), Kind::unknown, true},
        {"bluetooth without input", output(Transport::bluetooth, false, {}), Kind::speakerLike, false},
        {"bluetooth headset port", output(Transport::bluetooth, true, {Terminal::headset}), Kind::headphoneLike, false},
        {"bluetooth other port", output(Transport::bluetooth, true, {Terminal::other}), Kind::speakerLike, false},
        {"unknown transport, nothing said", output(std::nullopt, true, {}), Kind::speakerLike, false},
    };
    for (const auto& testCase : cases) {
        const AudioRouteClassifier::Classification classification =
            AudioRouteClassifier::outputRouteClassification(testCase.description);
        EXPECT_EQ(classification.kind, testCase.kind) << testCase.name;
        EXPECT_EQ(classification.isAmbiguousBluetooth, testCase.ambiguous) << testCase.name;
    }
}

TEST(DictationRouteSnapshotTest, DictationUsesTheSelectedInputElseTheBuiltInOneOnlyBehindHeadphones)
{
    using Snapshot = DictationAudioRouteController::RouteSnapshot;
    const struct {
        const char* name;
        Snapshot snapshot;
        std::optional<std::uint32_t> input;
    } cases[] = {
        {"selected wins", {Kind::speakerLike, false, 1, 2, 7}, 7},
        {"speakers: default input", {Kind::speakerLike, false, 1, 2, std::nullopt}, std::nullopt},
        {"headphones: built-in", {Kind::headphoneLike, false, 1, 2, std::nullopt}, 1},
        {"headphones, no built-in", {Kind::headphoneLike, false, std::nullopt, 2, std::nullopt}, std::nullopt},
        {"ambiguous bluetooth: built-in", {Kind::unknown, true, 1, 2, std::nullopt}, 1},
        {"unknown: default input", {Kind::unknown, false, 1, 2, std::nullopt}, std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.snapshot.effectiveDictationInput(), testCase.input) << testCase.name;
    }
    EXPECT_TRUE((Snapshot{Kind::unknown, false, 3, 3, std::nullopt}.defaultInputIsBuiltIn()));
    EXPECT_FALSE((Snapshot{Kind::unknown, false, std::nullopt, std::nullopt, std::nullopt}.defaultInputIsBuiltIn()));
}

TEST(MeetingMicRouteDiagnosticsSnapshotTest, WritesOnlyPresentOptionalsAndRequiresTheKind)
{
    MeetingMicRouteDiagnosticsSnapshot snapshot;
    snapshot.outputRouteKind = "headphone-like";
    snapshot.preferredInputDeviceID = 4;
    const nlohmann::json json = snapshot;
    EXPECT_FALSE(json.contains("selectedInputDeviceUID"));
    EXPECT_EQ(json.at("preferredInputDeviceID"), 4);
    EXPECT_EQ(json.get<MeetingMicRouteDiagnosticsSnapshot>(), snapshot);
    nlohmann::json withoutKind = json;
    withoutKind.erase("outputRouteKind");
    EXPECT_THROW(withoutKind.get<MeetingMicRouteDiagnosticsSnapshot>(), nlohmann::json::exception);
}

// Collects the controller's change notifications.
struct Notifications {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::optional<std::uint32_t>> inputs;

    bool waitForCount(std::size_t count) {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, 3s, [&] { return inputs.size() >= count; });
    }
    std::size_t count() {
        std::lock_guard guard(lock);
        return inputs.size();
    }
};

class AudioRouteControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::hasTestSoundServer()) {
            TANDREL_MISSING_SERVICE("no private sound server (run under scripts/with-test-services)");
        }
    }
    void TearDown() override { testing::pactl("set-default-sink velloro_test_output"); }

    std::shared_ptr<DictationAudioRouteController> makeController(bool observes) {
        auto controller = DictationAudioRouteController::make(std::make_unique<SoundServerDeviceReader>(),
                                                              std::make_shared<SerialQueue>("com.pavik.tandrel.dictation-audio-route"),
                                                              observes);
        controller->setOnPreferredInputDeviceChanged([this](std::optional<std::uint32_t> input) {
            std::lock_guard guard(notifications_.lock);
            notifications_.inputs.push_back(input);
            notifications_.arrived.notify_all();
        });
        return controller;
    }

    Notifications notifications_;
};

TEST_F(AudioRouteControllerTest, ListsRecordingSourcesOnlyAndResolvesTheSelectedOneForAMeeting)
{
    testing::LoadedModule microphone("module-remap-source master=velloro_test_microphone.monitor "
                                     "source_name=velloro_test_listed_input");
    ASSERT_TRUE(microphone.loaded());
    SoundServerDeviceReader inspector;
    const std::vector<AudioInputDeviceInfo> inputs = inspector.availableInputDevices();
    ASSERT_EQ(inputs.size(), 1u);  // the monitors of the two null sinks are not offered
    EXPECT_EQ(inputs[0].uid, "velloro_test_listed_input");
    EXPECT_FALSE(inputs[0].isBuiltIn);
    EXPECT_EQ(inspector.inputDeviceID("velloro_test_listed_input"), inputs[0].deviceID);
    EXPECT_EQ(inspector.inputDeviceID(testing::testMicrophoneSource), std::nullopt);
    ASSERT_TRUE(inspector.defaultInputDeviceID());

    const auto controller = makeController(false);
    controller->setSelectedInputDeviceUID(std::string("  velloro_test_listed_input\n"));
    EXPECT_EQ(controller->selectedInputDeviceUID(), "velloro_test_listed_input");
    const MeetingMicRouteDiagnosticsSnapshot meeting = controller->meetingInputRouteSnapshot();
    EXPECT_EQ(meeting.outputRouteKind, "speaker-like");  // a null sink says nothing; not Bluetooth
    EXPECT_TRUE(meeting.selectedInputDeviceResolved);
    EXPECT_EQ(meeting.preferredInputDeviceID, inputs[0].deviceID);
    EXPECT_EQ(meeting.preferredInputDeviceName, inputs[0].name);
    EXPECT_EQ(meeting.defaultInputDeviceID, inspector.defaultInputDeviceID());
    EXPECT_EQ(meeting.defaultInputDeviceName, std::nullopt);  // a monitor is not among the inputs
    EXPECT_EQ(controller->currentRouteDebugDescription(),
              "output=speaker-like preferredInput=" + std::to_string(inputs[0].deviceID) + " defaultInputBuiltIn=false");

    controller->setSelectedInputDeviceUID(std::string("unplugged_microphone"));
    const MeetingMicRouteDiagnosticsSnapshot unplugged = controller->meetingInputRouteSnapshot();
    EXPECT_FALSE(unplugged.selectedInputDeviceResolved);
    EXPECT_EQ(unplugged.preferredInputDeviceID, std::nullopt);  // and no built-in microphone here
    controller->setSelectedInputDeviceUID(std::string(" \n "));
    EXPECT_EQ(controller->selectedInputDeviceUID(), std::nullopt);
    // Each write notified, changed or not.
    EXPECT_TRUE(notifications_.waitForCount(3));
}

TEST_F(AudioRouteControllerTest, HeadphonesAndAnAmbiguousBluetoothOutputAreReadFromTheServer)
{
    const auto controller = makeController(false);
    testing::LoadedModule headphones("module-null-sink sink_name=velloro_test_headphones "
                                     "sink_properties=device.form_factor=headphone");
    testing::LoadedModule bluetooth("module-null-sink sink_name=velloro_test_bluetooth "
                                    "\"sink_properties='device.bus=bluetooth device.string=00_11_22_33_44_55'\"");
    testing::LoadedModule bluetoothInput("module-remap-source master=velloro_test_bluetooth.monitor "
                                         "source_name=velloro_test_bluetooth_input "
                                         "\"source_properties='device.bus=bluetooth device.string=00_11_22_33_44_55'\"");
    ASSERT_TRUE(headphones.loaded() && bluetooth.loaded() && bluetoothInput.loaded());

    ASSERT_TRUE(testing::pactl("set-default-sink velloro_test_headphones"));
    controller->refreshRouteAfterDictationSession();
    EXPECT_EQ(controller->cachedOutputRouteKind(), Kind::headphoneLike);

    ASSERT_TRUE(testing::pactl("set-default-sink velloro_test_bluetooth"));
    const MeetingMicRouteDiagnosticsSnapshot meeting = controller->meetingInputRouteSnapshot();
    EXPECT_EQ(meeting.outputRouteKind, "unknown");
    EXPECT_TRUE(meeting.outputIsAmbiguousBluetooth);
}

TEST_F(AudioRouteControllerTest, ANewDefaultInputNotifiesEvenWhenTheInputToUseStaysTheSame)
{
    testing::VirtualMicrophone headset("velloro_test_route_headset");
    ASSERT_TRUE(headset.loaded());
    const auto controller = makeController(true);
    // Let the construction's refresh and the module loading settle before counting.
    controller->preferredInputDeviceIDForDictation();
    std::this_thread::sleep_for(300ms);
    const std::size_t before = notifications_.count();
    ASSERT_TRUE(testing::pactl("set-default-source " + headset.sourceName));
    ASSERT_TRUE(notifications_.waitForCount(before + 1));
    std::lock_guard guard(notifications_.lock);
    // Speakers: dictation keeps using the default input, which it reports as none.
    EXPECT_EQ(notifications_.inputs.back(), std::nullopt);
}

}  // namespace
}  // namespace tandrel
