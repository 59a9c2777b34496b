// A two-hour meeting with the microphone alone (VELLORO_SOAK_SECONDS to change it), fed at 16 kHz
// as fast as the session keeps up, through the real session, chunk recorder, retained recording
// and a fake chunk transcriber. Prints the resident memory after the first ten minutes and at the
// end, and exits non-zero when it grew by more than 16 MiB: nothing of the meeting may pile up in
// memory while it records.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "Platform/System/PhysicalMemory.hpp"
#include "TandrelApp/EchoCancellation/MeetingNeuralAec.hpp"
#include "TandrelApp/MeetingSession/MeetingSession.hpp"
#include "TandrelApp/MeetingSession/Support/FakeMeetingCaptures.hpp"
#include "TandrelApp/MeetingSession/Support/SessionArtifacts.hpp"

int main() {
    using namespace tandrel;
    const char* configured = std::getenv("VELLORO_SOAK_SECONDS");
    const double seconds = configured != nullptr ? std::atof(configured) : 7200;
    constexpr std::size_t block = 1600;

    testing::SessionArtifacts artifacts;
    auto transcriber = std::make_shared<testing::FakeChunkTranscriber>();
    auto mic = std::make_shared<testing::FakeMeetingMic>();
    auto system = std::make_shared<testing::FakeSystemCapture>();
    auto aec = std::make_shared<MeetingNeuralAec>(
        MeetingAecProcessorSelection::production,
        MeetingNeuralAec::ProcessorLoaders{[]() -> std::unique_ptr<MeetingAecProcessor> { throw Error("AEC", 1, "none"); },
                                           []() -> std::unique_ptr<MeetingAecProcessor> { throw Error("AEC", 1, "none"); }});
    AppConfig config;
    config.meetingRecordingSavePolicy = MeetingRecordingSavePolicy::always;
    auto session = MeetingSession::make("Soak", MeetingInitialTitleSource::fallback,
                                        BackendOption{"whisper", "tiny", "Whisper Tiny", "", "", false}, config, transcriber,
                                        {mic, system, aec}, artifacts.manager());
    std::size_t published = 0;
    session->onChunkTranscribed = [&published](const LiveTranscriptChunk&) { ++published; };
    testing::blockingWait(session->start(), BackgroundPool::shared());

    std::vector<std::int16_t> samples(block);
    const auto blocks = static_cast<std::size_t>(seconds * 16000 / block);
    const std::size_t warmUpBlocks = std::min<std::size_t>(blocks, 600 * 16000 / block);
    std::uint64_t afterWarmUp = 0;
    for (std::size_t index = 0; index < blocks; ++index) {
        for (std::size_t sample = 0; sample < block; ++sample) {
            samples[sample] = static_cast<std::int16_t>(6000 * std::sin(static_cast<double>(index * block + sample) * 0.05));
        }
        mic->deliver(samples);
        if (index % 50 == 0) {
            session->drainRotationQueue();  // keeps the queue from holding a backlog of blocks
        }
        if (index + 1 == warmUpBlocks) {
            session->drainRotationQueue();
            afterWarmUp = platform::residentMemoryBytes();
        }
    }
    session->drainRotationQueue();
    const std::uint64_t atEnd = platform::residentMemoryBytes();
    const double growthMiB = (static_cast<double>(atEnd) - static_cast<double>(afterWarmUp)) / (1024.0 * 1024.0);
    std::printf("meeting of %.0f s, microphone only: resident %.1f MiB after 10 min, %.1f MiB at the end (%+.1f MiB), "
                "%zu live chunks\n",
                seconds, static_cast<double>(afterWarmUp) / (1024.0 * 1024.0), static_cast<double>(atEnd) / (1024.0 * 1024.0),
                growthMiB, published);
    session->discardCaptureResources();
    return growthMiB > 16.0 ? 1 : 0;
}
