#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace tandrel {

// How large an append-only diagnostic file may grow and what an append does past that.
struct DiagnosticArtifactPolicy {
    // The full file moves to `archiveName` beside it (one archive generation) and a new file starts.
    struct Rotate {
        std::string archiveName;
        friend bool operator==(const Rotate&, const Rotate&) = default;
    };
    // Past `triggerBytes` the file keeps only the newest whole lines of at most `keepBytes`.
    struct Trim {
        std::int64_t triggerBytes;
        std::int64_t keepBytes;
        friend bool operator==(const Trim&, const Trim&) = default;
    };
    // The append fails with capacityExceeded.
    struct Reject {
        friend bool operator==(const Reject&, const Reject&) = default;
    };
    using Overflow = std::variant<Rotate, Trim, Reject>;

    // The largest chunk one append may carry, the size bound under Rotate and Reject, and the
    // largest tail a trim may keep.
    std::int64_t activeLimitBytes;
    Overflow overflow;
    // The file holds raw user content (audio, transcribed text, detection signals): it and its
    // folder are excluded from backups.
    bool containsRawContent;

    friend bool operator==(const DiagnosticArtifactPolicy&, const DiagnosticArtifactPolicy&) = default;
};

}  // namespace tandrel
