#pragma once

#include <string>

#include "Concurrency/Error.hpp"

namespace tandrel {

// Every failure of the stop-job file side. `systemCall` carries the failed call's errno
// (EWOULDBLOCK for a busy lease); the other cases carry nothing.
class MeetingStopMediaDurabilityError : public Error {
public:
    static constexpr const char* kDomain = "TandrelApp.MeetingStopMediaDurabilityError";
    enum class Case { systemCall, invalidIdentity, invalidManifest, invalidPath, mismatchedContent, mismatchedArmedSource };

    static MeetingStopMediaDurabilityError systemCall(int errorNumber) { return {Case::systemCall, errorNumber}; }
    static MeetingStopMediaDurabilityError invalidIdentity() { return {Case::invalidIdentity, 0}; }
    static MeetingStopMediaDurabilityError invalidManifest() { return {Case::invalidManifest, 0}; }
    static MeetingStopMediaDurabilityError invalidPath() { return {Case::invalidPath, 0}; }
    static MeetingStopMediaDurabilityError mismatchedContent() { return {Case::mismatchedContent, 0}; }
    static MeetingStopMediaDurabilityError mismatchedArmedSource() { return {Case::mismatchedArmedSource, 0}; }

    Case errorCase() const noexcept { return case_; }
    int errorNumber() const noexcept { return errorNumber_; }
    bool operator==(const MeetingStopMediaDurabilityError& other) const {
        return case_ == other.case_ && errorNumber_ == other.errorNumber_;
    }

private:
    MeetingStopMediaDurabilityError(Case errorCase, int errorNumber);
    Case case_;
    int errorNumber_;
};

}  // namespace tandrel
