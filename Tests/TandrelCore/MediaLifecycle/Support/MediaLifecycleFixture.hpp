#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreTestHooks.hpp"
#include "TandrelCore/Support/LibraryFixtures.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel::testing {

// 2026-03-04T09:15:00Z, the fixed "now" of these tests.
inline constexpr double kNowSeconds = 1772615700.0;
inline Date fixedNow() { return dateFromSecondsSince1970(kNowSeconds); }
inline Date secondsAfterNow(double seconds) { return dateFromSecondsSince1970(kNowSeconds + seconds); }

// The values of one meetings row inserted with plain SQL.
struct MeetingRow {
    std::string status = "recording";
    std::string startTime = "2026-03-04T09:00:00Z";
    std::optional<std::string> micAudioPath{};
    std::optional<std::string> systemAudioPath{};
    std::optional<std::string> savedRecordingPath{};
    std::string manualNotes{};
    std::optional<std::string> rawTranscript{};
};

// A migrated library file in a private directory, a store on it whose clock stands at `fixedNow()`,
// test hooks attached to it (all unset), and builders of stop-job inputs whose media paths lie in
// the directory.
class MediaLifecycleTest : public ::testing::Test {
protected:
    MediaLifecycleTest();

    // A second store on the same file, with its own connection, as another process would hold it.
    std::unique_ptr<DictationStore> secondStore() const;

    std::int64_t insertMeeting(const MeetingRow& row = {});
    // Runs SQL on the store's own connection.
    void sql(const std::string& statement);
    long long sqlInt(const std::string& query);
    std::string sqlText(const std::string& query);

    std::string mediaPath(const std::string& name) const;
    // A seed for each role: source in "sources", target in "job"; distinct source inodes.
    std::vector<MeetingStopJobMediaSeed> seeds(const std::vector<MeetingStopMediaRole>& roles) const;
    // A creation for the meeting, with the media of `roles` and timings for the last-chunk roles.
    MeetingStopJobCreation creation(std::int64_t meetingID,
                                    const std::vector<MeetingStopMediaRole>& roles = {MeetingStopMediaRole::rawMic},
                                    MeetingRecordingSavePolicy policy = MeetingRecordingSavePolicy::prompt) const;
    static std::vector<MeetingStopMediaTargetReceipt> receiptsFor(const MeetingStopJobCreation& creation);
    // The completion of the creation's meeting, saving to "saved/recording.wav" when `saved`.
    MeetingStopCompletion completion(const MeetingStopJobCreation& creation, bool saved) const;

    // Creates the job and makes it ready.
    void createReadyJob(const MeetingStopJobCreation& creation);

    TemporaryDirectory directory_;
    std::filesystem::path databaseFile_;
    DictationStoreTestHooks hooks_;
    DictationStore store_;
};

// A fixed SHA-256 text.
std::string digest(char fill = 'a');

}  // namespace tandrel::testing
