#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Concurrency/SerialQueue.hpp"
#include "TandrelApp/DiagnosticArtifacts/BoundedDiagnosticFile.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

// A latency mark's name reduced to a closed vocabulary, so that no free text (and never dictated
// text) reaches the latency log: known marks keep their token, marks with a known prefix lose what
// follows it, anything else becomes "unclassified". Plain value; any thread.
struct DictationLatencyEvent {
    std::string token;

    explicit DictationLatencyEvent(std::string_view untrustedEvent);
};

// Appends one line per latency mark to the size-capped "dictation-latency.log":
// "event=… correlation=… elapsed_ms=… route=…[ sample_db=…]". Lines are formatted and written on
// the writer's own queue, in submission order; a failed write is logged as
// "artifact_write_failed" and the dictation goes on. Any thread.
class DictationLatencyLogWriter {
public:
    static constexpr const char* fileName = "dictation-latency.log";

    // Creates nothing on disk.
    explicit DictationLatencyLogWriter(std::filesystem::path url, uid_t expectedUserID = geteuid());

    // Returns at once; a negative elapsed time is written as 0.
    void append(const DictationLatencyEvent& event, const UUID& correlation, std::int64_t elapsedMilliseconds,
                std::string route, std::optional<std::int64_t> sampleDB = std::nullopt);

    // Waits for every line submitted so far (tests and quitting).
    void flush();

    static std::string line(const DictationLatencyEvent& event, const UUID& correlation, std::int64_t elapsedMilliseconds,
                            std::string_view route, std::optional<std::int64_t> sampleDB);

private:
    std::shared_ptr<BoundedDiagnosticFile> file_;
    SerialQueue queue_;
};

}  // namespace tandrel
