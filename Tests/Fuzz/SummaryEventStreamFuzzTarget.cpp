// The server-sent event stream of the summary backends, as the network cuts it. The first byte
// picks the size of the pieces; whatever the cut, the reader hands over the same payloads, ends
// at the same "[DONE]" and refuses the same over-long line, and the collected answer text follows.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "Fuzz/Support/FuzzInput.hpp"
#include "TandrelApp/SummaryBackends/ChatGPTSummaryBackend.hpp"
#include "TandrelApp/SummaryBackends/ServerSentEventReader.hpp"

namespace {

constexpr std::size_t kSummaryStreamLineLimit = 512;

struct SummaryStreamReading {
    std::vector<std::string> payloads;
    bool done = false;
    bool refused = false;
    bool operator==(const SummaryStreamReading&) const = default;
};

SummaryStreamReading readSummaryStream(std::string_view stream, std::size_t pieceSize) {
    SummaryStreamReading reading;
    tandrel::ServerSentEventReader reader(
        [&](std::string_view payload) { reading.payloads.emplace_back(payload); }, kSummaryStreamLineLimit);
    try {
        for (std::size_t offset = 0; offset < stream.size() && reader.feed(stream.substr(offset, pieceSize));
             offset += pieceSize) {
        }
        reader.finish();
    } catch (const std::length_error&) {
        reading.refused = true;
    }
    reading.done = reader.isDone();
    return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tandrel;
    if (size == 0) {
        return 0;
    }
    const std::size_t pieceSize = 1 + data[0] % 64;
    const std::string_view stream = fuzz::textOf(data + 1, size - 1);
    const SummaryStreamReading whole = readSummaryStream(stream, stream.size() + 1);
    fuzz::require(readSummaryStream(stream, pieceSize) == whole, "the cut of the stream changes nothing it reads");
    for (const std::string& payload : whole.payloads) {
        fuzz::require(payload != "[DONE]", "the end marker is never a payload");
    }
    fuzz::refusingOnlyWith<std::length_error>([&] { ChatGPTSummaryBackend::collectedStreamText(std::string(stream)); });
    return 0;
}
