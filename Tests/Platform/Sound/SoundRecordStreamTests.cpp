#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "Platform/Sound/SoundRecordStream.hpp"
#include "Platform/Sound/SoundServerError.hpp"
#include "Platform/Sound/Support/TestMicrophone.hpp"
#include "TandrelCore/Support/RequiredService.hpp"

namespace {

// Counts the C++ allocations made on the capture stream's callback thread while armed.
std::atomic<const tandrel::platform::SoundRecordStream*> countedStream{nullptr};
std::atomic<std::uint64_t> callbackAllocations{0};

void countAllocation() {
    const tandrel::platform::SoundRecordStream* stream = countedStream.load(std::memory_order_acquire);
    if (stream != nullptr && stream->isCallbackThread()) {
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
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace tandrel::platform {
namespace {

using namespace std::chrono_literals;

std::chrono::steady_clock::time_point soon() { return std::chrono::steady_clock::now() + 5s; }

SoundRecordStream::Options options(std::optional<std::string> sourceName = std::nullopt) {
    SoundRecordStream::Options result;
    result.clientName = "Velloro tests";
    result.sourceName = std::move(sourceName);
    return result;
}

// Reads until `frames` samples arrived or two seconds passed.
std::vector<float> readSamples(SoundRecordStream& stream, std::size_t frames) {
    std::vector<float> samples(frames);
    std::size_t filled = 0;
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (filled < frames && std::chrono::steady_clock::now() < deadline && !stream.hasFailed()) {
        stream.waitReadable(100ms);
        filled += stream.read(std::span<float>(samples.data() + filled, frames - filled));
    }
    samples.resize(filled);
    return samples;
}

double rms(const std::vector<float>& samples) {
    double sum = 0;
    for (const float sample : samples) {
        sum += static_cast<double>(sample) * sample;
    }
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

class SoundRecordStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::hasTestSoundServer()) {
            TANDREL_MISSING_SERVICE("no private sound server (run under scripts/with-test-services)");
        }
    }
};

TEST_F(SoundRecordStreamTest, CapturesAToneFromTheDefaultSourceWithoutAllocatingOnTheCallbackThread)
{
    auto stream = SoundRecordStream::open(options(), soon());
    EXPECT_EQ(stream->currentSourceName(), testing::testMicrophoneSource);
    stream->start(soon());
    countedStream.store(stream.get());
    std::vector<float> samples;
    {
        testing::BackgroundCommand tone(testing::toneCommand(0.8, 440, 0.5));
        samples = readSamples(*stream, 16000 / 2);
    }
    countedStream.store(nullptr);
    stream->stop(soon());
    ASSERT_EQ(samples.size(), 8000u);
    EXPECT_EQ(callbackAllocations.load(), 0u);
    EXPECT_EQ(stream->overrunSamples(), 0u);
    EXPECT_FALSE(stream->hasFailed());
    // Some of the window may precede the tone; what follows it carries the sine's level.
    std::vector<float> tail(samples.end() - 3200, samples.end());
    EXPECT_GT(rms(tail), 0.1);
}

TEST_F(SoundRecordStreamTest, OpeningAMissingSourceOrServerSaysWhatIsMissing)
{
    try {
        SoundRecordStream::open(options("no_such_source"), soon());
        ADD_FAILURE() << "a missing source opened";
    } catch (const SoundServerError& error) {
        EXPECT_EQ(error.errorCode(), SoundServerError::Code::noSuchDevice);
        EXPECT_NE(error.description().find("no_such_source"), std::string::npos);
    }

    const std::string server = std::getenv("PULSE_SERVER");
    ::setenv("PULSE_SERVER", "unix:/nonexistent/velloro-no-server", 1);
    const auto started = std::chrono::steady_clock::now();
    try {
        SoundRecordStream::open(options(), soon());
        ADD_FAILURE() << "a stream opened without a server";
    } catch (const SoundServerError& error) {
        EXPECT_EQ(error.errorCode(), SoundServerError::Code::noServer);
        EXPECT_EQ(error.description().rfind("No sound server is running", 0), 0u) << error.description();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    ::setenv("PULSE_SERVER", server.c_str(), 1);
}

}  // namespace
}  // namespace tandrel::platform
