#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Sound/Support/TestMicrophone.hpp"
#include "Support/ToneAnalysis.hpp"
#include "TandrelApp/AudioCapture/CoreAudioSystemRecorder.hpp"
#include "TandrelApp/AudioCapture/CoreAudioSystemRecorderError.hpp"
#include "TandrelApp/AudioCapture/CoreAudioTapInfrastructure.hpp"
#include "TandrelApp/TemporaryArtifacts/TemporaryArtifactManager.hpp"
#include "TandrelCore/Support/RequiredService.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace {

// Counts the C++ allocations made, while armed, on the sound server threads that run capture
// callbacks (their main loops are named "sound-capture").
std::atomic<bool> countingCallbackAllocations{false};
std::atomic<std::uint64_t> callbackAllocations{0};

void countAllocation() {
    if (!countingCallbackAllocations.load(std::memory_order_acquire)) {
        return;
    }
    char name[16] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) == 0 && std::string_view(name) == "sound-capture") {
        callbackAllocations.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

// The replacements pair malloc with free on purpose; the compiler cannot see they belong together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    countAllocation();
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    countAllocation();
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace tandrel {
namespace {

using namespace std::chrono_literals;

constexpr const char* defaultOutput = "velloro_test_output";

// The sample rate the sink runs at now, from pactl (0 when it is not found).
int sinkRate(const std::string& sink) {
    FILE* pipe = ::popen("pactl list short sinks", "r");
    int rate = 0;
    char line[512];
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
        const std::string text(line);
        const std::size_t hertz = text.find("Hz");
        if (text.find("\t" + sink + "\t") != std::string::npos && hertz != std::string::npos) {
            const std::size_t start = text.rfind(' ', hertz);
            rate = std::stoi(text.substr(start + 1, hertz - start - 1));
        }
    }
    if (pipe != nullptr) {
        ::pclose(pipe);
    }
    return rate;
}

// Plays into whatever the default output is, and moves with it. At the output's own rate: a
// stream at another rate makes an idle output switch rates first, which silences it for a while.
std::string toneIntoDefaultOutput(double seconds, double frequency) {
    return "sox -q -n -r " + std::to_string(sinkRate(defaultOutput)) + " -c 2 -t wav - synth " + std::to_string(seconds) +
           " sine " + std::to_string(frequency) + " vol 0.5 | paplay";
}

// What the recorder handed to onPCMSamples.
struct Delivered {
    std::mutex lock;
    std::int64_t samples = 0;
    std::int64_t lastIndex = 0;
};

// How many seconds of the recording, in 10 ms windows, are louder than `level`.
double loudSeconds(const std::vector<float>& samples, double level) {
    constexpr std::size_t window = 160;
    std::size_t loud = 0;
    for (std::size_t start = 0; start + window <= samples.size(); start += window) {
        loud += testing::rms(std::span<const float>(samples.data() + start, window)) > level ? 1 : 0;
    }
    return static_cast<double>(loud) * 0.01;
}

// The longest run of 10 ms windows quieter than `level`, in seconds, between the first and last
// loud window.
double longestQuietRun(const std::vector<float>& samples, double level) {
    constexpr std::size_t window = 160;
    std::vector<bool> loud;
    for (std::size_t start = 0; start + window <= samples.size(); start += window) {
        loud.push_back(testing::rms(std::span<const float>(samples.data() + start, window)) > level);
    }
    const auto first = std::find(loud.begin(), loud.end(), true);
    const auto last = std::find(loud.rbegin(), loud.rend(), true).base();
    std::size_t longest = 0;
    std::size_t run = 0;
    for (auto at = first; at < last; ++at) {
        run = *at ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return static_cast<double>(longest) * 0.01;
}

// A stream of zeros into `sink` for as long as the value lives. A null sink renders only while
// something plays into it; with the silence it renders all the time, as a real output does.
class OutputSilence {
public:
    explicit OutputSilence(const std::string& sink)
        : silence_("exec pacat --playback --device=" + sink + " --latency-msec=20 --raw </dev/zero") {
        for (int attempt = 0; attempt < 100 && !running(sink); ++attempt) {
            std::this_thread::sleep_for(50ms);
        }
        // The sink's first block after it starts rendering is long; its monitor delivers only after
        // it, so a first short capture waits it out.
        std::system(("parec --device=" + sink + ".monitor --latency-msec=20 --raw 2>/dev/null | head -c 64 >/dev/null").c_str());
    }
    ~OutputSilence() { silence_.terminate(); }

private:
    static bool running(const std::string& sink) {
        return std::system(("pactl list short sinks | grep -q '" + sink + "\\s.*RUNNING'").c_str()) == 0;
    }
    testing::BackgroundCommand silence_;
};

class CoreAudioSystemRecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::hasTestSoundServer()) {
            TANDREL_MISSING_SERVICE("no private sound server (run under scripts/with-test-services)");
        }
        silence_ = std::make_unique<OutputSilence>(defaultOutput);
        recorder_.setOnPCMSamples([this](std::span<const std::int16_t> samples) {
            std::lock_guard guard(delivered_.lock);
            delivered_.samples += static_cast<std::int64_t>(samples.size());
            delivered_.lastIndex = recorder_.deliveredWavSampleIndex().value_or(-1);
        });
    }
    void TearDown() override { testing::pactl(std::string("set-default-sink ") + defaultOutput); }

    // Waits until the recording holds `samples` samples or three seconds passed.
    bool waitForSamples(std::int64_t samples) {
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (recorder_.deliveredWavSampleIndex().value_or(0) < samples && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        return recorder_.deliveredWavSampleIndex().value_or(0) >= samples;
    }

    testing::TemporaryDirectory root_;
    TemporaryArtifactManager artifacts_{root_.path(), TemporaryArtifactIdentity{"unbundled", "Velloro Tests"},
                                        "6F1C1E0A-8E0B-4C57-9C55-0B3B0C0D0E02", TemporaryArtifactManager::defaultExpirationInterval};
    Delivered delivered_;
    std::unique_ptr<OutputSilence> silence_;
    CoreAudioSystemRecorder recorder_{artifacts_};
};

TEST_F(CoreAudioSystemRecorderTest, RecordsAToneFromTheDefaultOutputAt16kHzWithoutAllocatingInTheCallback) {
    EXPECT_EQ(recorder_.stop(), std::nullopt);  // never started: nothing
    recorder_.start();
    recorder_.start();  // already recording: nothing changes
    EXPECT_EQ(recorder_.currentMonitorSourceName(), std::string(defaultOutput) + ".monitor");
    countingCallbackAllocations.store(true);
    testing::BackgroundCommand(toneIntoDefaultOutput(1.5, 1000)).wait();
    std::this_thread::sleep_for(200ms);
    countingCallbackAllocations.store(false);
    const std::optional<std::filesystem::path> file = recorder_.stop();

    EXPECT_EQ(callbackAllocations.load(), 0u);
    ASSERT_TRUE(file);
    EXPECT_FALSE(recorder_.lastRecordingFailure());
    const std::optional<testing::WavContents> wav = testing::readWav(*file);
    ASSERT_TRUE(wav);
    EXPECT_EQ(wav->sampleRate, 16000u);
    EXPECT_EQ(wav->channels, 1u);
    EXPECT_EQ(wav->bitsPerSample, 16u);
    EXPECT_EQ(std::filesystem::file_size(*file), 44 + wav->dataSize);
    // 16000 samples for every second of the tone, whatever the output's own rate (counted in the
    // audio itself: a loaded machine renders the output late, not shorter).
    EXPECT_NEAR(loudSeconds(wav->samples, 0.05), 1.5, 0.1);
    // The callback saw every block but what the stop drained from the ring.
    EXPECT_LE(delivered_.samples, static_cast<std::int64_t>(wav->samples.size()));
    EXPECT_GT(delivered_.samples, static_cast<std::int64_t>(wav->samples.size()) - 1600);
    EXPECT_EQ(delivered_.lastIndex, delivered_.samples);
    const std::size_t toneStart = wav->samples.size() / 4;
    const std::span<const float> middle(wav->samples.data() + toneStart, wav->samples.size() / 3);
    EXPECT_EQ(testing::dominantFrequency(middle, 16000), 1000);
    EXPECT_GT(testing::rms(middle), 0.1);

    const SystemAudioCaptureDiagnosticsSnapshot diagnostics = recorder_.diagnosticsSnapshot();
    EXPECT_EQ(diagnostics.bytesWritten, static_cast<std::int64_t>(wav->dataSize));
    EXPECT_GT(diagnostics.callbackCount, 0);
    EXPECT_GT(diagnostics.sourceSampleRate, 16000);
}

TEST_F(CoreAudioSystemRecorderTest, RecordsSpeechAtSpeechLevel) {
    recorder_.start();
    testing::BackgroundCommand("espeak-ng --stdout 'the other side of the call is speaking now' | paplay").wait();
    const std::optional<std::filesystem::path> file = recorder_.stop();
    ASSERT_TRUE(file);
    const std::optional<testing::WavContents> wav = testing::readWav(*file);
    ASSERT_TRUE(wav);
    double loudest = 0;
    for (std::size_t start = 0; start + 16000 <= wav->samples.size(); start += 4000) {
        loudest = std::max(loudest, testing::rms(std::span<const float>(wav->samples.data() + start, 16000)));
    }
    EXPECT_GT(loudest, 0.03);
}

TEST_F(CoreAudioSystemRecorderTest, ANewDefaultOutputContinuesTheSameFileWithoutALongGap) {
    testing::LoadedModule headphones("module-null-sink sink_name=velloro_test_headphones rate=" +
                                     std::to_string(sinkRate(defaultOutput)));
    ASSERT_TRUE(headphones.loaded());
    OutputSilence headphoneSilence("velloro_test_headphones");
    const auto started = std::chrono::steady_clock::now();
    recorder_.start();
    const std::optional<std::filesystem::path> active = recorder_.activeMeetingMediaFileURL();
    std::optional<std::filesystem::path> file;
    {
        testing::BackgroundCommand tone(toneIntoDefaultOutput(3, 1000));
        std::this_thread::sleep_for(1500ms);
        ASSERT_TRUE(testing::pactl("set-default-sink velloro_test_headphones"));
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (recorder_.currentMonitorSourceName() != "velloro_test_headphones.monitor" &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        EXPECT_EQ(recorder_.currentMonitorSourceName(), "velloro_test_headphones.monitor");
        EXPECT_EQ(recorder_.activeMeetingMediaFileURL(), active);
    }
    std::this_thread::sleep_for(200ms);
    file = recorder_.stop();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(file);
    EXPECT_EQ(file, active);
    const std::optional<testing::WavContents> wav = testing::readWav(*file);
    ASSERT_TRUE(wav);
    // The tone goes on after the switch, and the file misses at most the ring's span of it.
    const std::size_t half = wav->samples.size() / 2;
    EXPECT_EQ(testing::dominantFrequency(std::span<const float>(wav->samples.data() + half, half / 2), 16000), 1000);
    EXPECT_LT(longestQuietRun(wav->samples, 0.05), 0.7);
    EXPECT_GT(static_cast<double>(wav->samples.size()) / 16000, elapsed - 0.7) << elapsed;
    EXPECT_FALSE(recorder_.lastRecordingFailure());
}

TEST_F(CoreAudioSystemRecorderTest, APauseHoldsAcrossANewDefaultOutputAndResumeGoesOn) {
    testing::LoadedModule headphones("module-null-sink sink_name=velloro_test_headphones rate=" +
                                     std::to_string(sinkRate(defaultOutput)));
    ASSERT_TRUE(headphones.loaded());
    OutputSilence headphoneSilence("velloro_test_headphones");
    recorder_.start();
    ASSERT_TRUE(waitForSamples(1600));
    recorder_.pause();
    std::this_thread::sleep_for(100ms);
    const std::int64_t paused = recorder_.deliveredWavSampleIndex().value_or(0);
    ASSERT_TRUE(testing::pactl("set-default-sink velloro_test_headphones"));
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (recorder_.currentMonitorSourceName() != "velloro_test_headphones.monitor" &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(recorder_.currentMonitorSourceName(), "velloro_test_headphones.monitor");
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(recorder_.deliveredWavSampleIndex().value_or(0), paused);
    recorder_.resume();
    EXPECT_TRUE(waitForSamples(paused + 3200));
    EXPECT_TRUE(recorder_.stop());
}

TEST_F(CoreAudioSystemRecorderTest, AFailedTeardownAfterAudioKeepsTheWrittenPrefixAndSaysSo) {
    recorder_.setFaultInjection([](CoreAudioSystemRecorder::FaultStep step) -> std::optional<std::int32_t> {
        return step == CoreAudioSystemRecorder::FaultStep::stopCapture ? std::optional<std::int32_t>(6) : std::nullopt;
    });
    recorder_.start();
    ASSERT_TRUE(waitForSamples(8000));
    const std::optional<std::filesystem::path> file = recorder_.stop();
    ASSERT_TRUE(file);
    const std::optional<testing::WavContents> wav = testing::readWav(*file);
    ASSERT_TRUE(wav);
    EXPECT_GE(wav->samples.size(), 8000u);
    EXPECT_EQ(std::filesystem::file_size(*file), 44 + wav->dataSize);
    const std::optional<Error> failure = recorder_.lastRecordingFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), static_cast<std::int64_t>(CoreAudioSystemRecorderError::Code::deviceIOProcStopFailed));
    EXPECT_EQ(failure->description(), "Could not stop the CoreAudio IOProc (status: 6)");

    // The next recording of the same object starts afresh.
    recorder_.setFaultInjection(nullptr);
    recorder_.start();
    ASSERT_TRUE(waitForSamples(1600));
    EXPECT_TRUE(recorder_.stop());
    EXPECT_FALSE(recorder_.lastRecordingFailure());
}

TEST_F(CoreAudioSystemRecorderTest, PermissionAndStartAnswerFromTheSoundServerAndStaleModulesOfThisAppAreUnloaded) {
    EXPECT_TRUE(CoreAudioSystemRecorder::checkSystemAudioPermission());
    EXPECT_TRUE(CoreAudioSystemRecorder::requestSystemAudioAccess(12s));
    std::stop_source cancelled;
    cancelled.request_stop();
    EXPECT_FALSE(CoreAudioSystemRecorder::requestSystemAudioAccess(12s, cancelled.get_token()));

    // Without a sound server to answer, the request asks until its time-out and then says no.
    const std::string server = std::getenv("PULSE_SERVER");
    ::setenv("PULSE_SERVER", "unix:/nonexistent/velloro-no-server", 1);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(CoreAudioSystemRecorder::requestSystemAudioAccess(1s));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 1s);
    try {
        recorder_.start();
        ADD_FAILURE() << "a capture started without a sound server";
    } catch (const Error& error) {
        EXPECT_EQ(error.description().rfind("No sound server is running", 0), 0u) << error.description();
    }
    EXPECT_FALSE(recorder_.activeMeetingMediaFileURL());
    EXPECT_TRUE(std::none_of(std::filesystem::recursive_directory_iterator(root_.path()), {},
                             [](const auto& entry) { return entry.path().extension() == ".wav"; }));
    ::setenv("PULSE_SERVER", server.c_str(), 1);

    testing::LoadedModule stale("module-null-sink sink_name=velloro_stale sink_properties=velloro.owner=Velloro");
    testing::LoadedModule foreign("module-null-sink sink_name=someone_elses");
    ASSERT_TRUE(stale.loaded() && foreign.loaded());
    CoreAudioSystemRecorder::cleanupStaleDevices();
    EXPECT_FALSE(testing::pactl("list short sinks | grep -q velloro_stale"));
    EXPECT_TRUE(testing::pactl("list short sinks | grep -q someone_elses"));
}

}  // namespace
}  // namespace tandrel
