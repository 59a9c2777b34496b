#pragma once

#include <cstdint>

#include "Concurrency/Error.hpp"

namespace tandrel {

// The library's domain errors.
class DictationStoreError : public Error {
public:
    enum class Case {
        dictationNotFound,
        meetingNotFound,
        unfinishedMeetingStopJob,
        meetingMediaDeletionEvidenceRequired,
        invalidText,
        reentrantOperation,
    };
    static constexpr const char* kDomain = "TandrelCore.DictationStoreError";

    static DictationStoreError dictationNotFound(std::int64_t id);
    static DictationStoreError meetingNotFound(std::int64_t id);
    static DictationStoreError unfinishedMeetingStopJob();
    static DictationStoreError meetingMediaDeletionEvidenceRequired();
    // A text to be written is not well-formed UTF-8; nothing was written.
    static DictationStoreError invalidText();
    // An operation of the store was called from inside another one (a `withDatabase` body), where
    // waiting for the store's queue would wait for itself.
    static DictationStoreError reentrantOperation();

    Case errorCase() const noexcept { return case_; }
    // The dictation or meeting id of the two "not found" cases, else 0.
    std::int64_t id() const noexcept { return id_; }

    bool operator==(const DictationStoreError& other) const { return case_ == other.case_ && id_ == other.id_; }

private:
    DictationStoreError(Case errorCase, std::int64_t id, std::string description);
    Case case_;
    std::int64_t id_;
};

}  // namespace tandrel
