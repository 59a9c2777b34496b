#pragma once

#include <string_view>

#include "Concurrency/Error.hpp"

namespace tandrel {

// The deletion outbox file store's own failures; operating-system failures are
// platform::SystemError instead. Each case has a snake_case token for log events.
class MeetingMediaDeletionFileError : public Error {
public:
    static constexpr const char* kDomain = "TandrelApp.MeetingMediaDeletionFileError";
    enum class Case { invalidPath, noncanonicalPath, unmanagedPath, symlinkedParent, invalidIdentity, invalidEvidence };

    explicit MeetingMediaDeletionFileError(Case errorCase);
    Case errorCase() const noexcept { return case_; }
    std::string_view token() const noexcept;
    bool operator==(const MeetingMediaDeletionFileError& other) const { return case_ == other.case_; }

private:
    Case case_;
};

}  // namespace tandrel
