// RTTM text as `diarize` and `eval` read it. Read text writes back to lines that read as the same
// turns, written with three decimals; anything else is refused with RTTMError.
#include <cstdint>
#include <string>
#include <vector>

#include "Fuzz/Support/FuzzInput.hpp"
#include "TandrelCLI/DiarizationScoring.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tandrel;
    std::vector<ScoredSegment> segments;
    try {
        segments = RTTM::parse(fuzz::textOf(data, size));
    } catch (const RTTMError&) {
        return 0;
    }
    for (std::size_t index = 1; index < segments.size(); ++index) {
        fuzz::require(!(segments[index].start < segments[index - 1].start), "turns are sorted by onset");
    }
    const std::string written = RTTM::write(segments, "fuzz");
    fuzz::require(RTTM::write(RTTM::parse(written), "fuzz") == written, "written turns read back as written");
    DiarizationScorer::score(segments, segments, std::nullopt, 0.25, true);
    return 0;
}
