// The knowledge-base sidecar's subscription stream: bytes to frames to events. The first byte
// picks the size of the pieces the stream arrives in; whatever the cut, the same frames come out
// and the same bound refuses the stream. A frame that does not decode is CorvDecodingFailure.
#include <cstdint>
#include <string>
#include <vector>

#include "CorvKit/CorvErrors.hpp"
#include "CorvKit/CorvJSONCoding.hpp"
#include "CorvKit/CorvSSE.hpp"
#include "Fuzz/Support/FuzzInput.hpp"

namespace {

constexpr std::size_t kCorvStreamLineLimit = 256;
constexpr std::size_t kCorvStreamEventLimit = 1024;

struct CorvStreamReading {
    std::vector<tandrel::CorvSSERawFrame> frames;
    bool refused = false;
};

CorvStreamReading readCorvStream(std::string_view stream, std::size_t pieceSize) {
    CorvStreamReading reading;
    tandrel::CorvSSEParser parser(kCorvStreamLineLimit, kCorvStreamEventLimit);
    try {
        for (std::size_t offset = 0; offset < stream.size(); offset += pieceSize) {
            for (tandrel::CorvSSERawFrame& frame : parser.feed(stream.substr(offset, pieceSize))) {
                reading.frames.push_back(std::move(frame));
            }
        }
    } catch (const tandrel::CorvClientError&) {
        reading.refused = true;
    }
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
    const CorvStreamReading whole = readCorvStream(stream, stream.size() + 1);
    const CorvStreamReading cut = readCorvStream(stream, pieceSize);
    fuzz::require(cut.refused == whole.refused, "the cut of the stream does not decide whether a bound refuses it");
    if (!whole.refused) {
        fuzz::require(cut.frames == whole.frames, "the cut of the stream changes no frame");
    }
    for (const CorvSSERawFrame& frame : whole.frames) {
        fuzz::refusingOnlyWith<CorvDecodingFailure>([&] { CorvSubscriptionFrameDecoder::decode(frame); });
    }
    return 0;
}
