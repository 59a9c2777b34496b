#pragma once

#include <gtest/gtest.h>

#include <string>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Support/LibraryFixtures.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel::testing {

// A prepared library with helpers for the speaker tests.
class SpeakerStoreTest : public ::testing::Test {
protected:
    void SetUp() override { store_.prepareForUse(); }

    void run(const std::string& sql) {
        store_.withDatabase([&](sqlite3* db) { DictationStore::execute(db, sql); });
    }
    long long count(const std::string& sql) {
        return store_.withDatabase([&](sqlite3* db) { return queryInt(db, sql); });
    }
    std::string text(const std::string& sql) {
        return store_.withDatabase([&](sqlite3* db) { return queryText(db, sql); });
    }

    static SpeakerProfileRecord profile(const std::string& id, std::optional<std::string> name = std::nullopt,
                                        bool isOwner = false) {
        return {id, std::move(name), isOwner, "AACAPw==", 1, 3.0, 1, isOwner ? "owner" : "auto", "", "", std::nullopt};
    }
    static MeetingSpeakerRecord speaker(std::int64_t meetingID, const std::string& clusterKey,
                                        std::optional<std::string> profileID, double seconds) {
        return {meetingID, clusterKey, "Speaker " + clusterKey, std::move(profileID), 0.9, seconds,
                "AAAAAA==",  std::nullopt, std::nullopt};
    }
    void addMeeting(std::int64_t id, const std::string& startTime = "2025-05-01T10:00:00Z",
                    const std::string& extraColumns = "", const std::string& extraValues = "") {
        run("INSERT INTO meetings (id, title, start_time" + extraColumns + ") VALUES (" + std::to_string(id) +
            ", 'Meeting " + std::to_string(id) + "', '" + startTime + "'" + extraValues + ")");
    }

    TemporaryDirectory directory_;
    DictationStore store_{directory_ / "recorder.db"};
};

}  // namespace tandrel::testing
