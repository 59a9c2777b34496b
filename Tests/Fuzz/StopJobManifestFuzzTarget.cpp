// A meeting's stop-job manifest as recovery reads it back from disk after a crash. A manifest that
// decodes re-encodes to a file that decodes to the same payload; anything else is refused as JSON
// that does not fit.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "Fuzz/Support/FuzzInput.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopManifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tandrel;
    std::optional<MeetingStopManifestEnvelope> envelope;
    fuzz::refusingOnlyWith<nlohmann::json::exception>(
        [&] { envelope = MeetingStopManifestCoding::decodeFile(std::string(fuzz::textOf(data, size))); });
    if (!envelope) {
        return 0;
    }
    const std::string file = MeetingStopManifestCoding::encodeFile(envelope->payload);
    const MeetingStopManifestEnvelope again = MeetingStopManifestCoding::decodeFile(file);
    fuzz::require(again.payload == envelope->payload, "a re-encoded manifest decodes to the same payload");
    fuzz::require(MeetingStopManifestCoding::encodeFile(again.payload) == file, "the encoding is canonical");
    return 0;
}
