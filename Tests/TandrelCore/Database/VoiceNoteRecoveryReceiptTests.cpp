#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreRecoveryError.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"
#include "TandrelCore/Support/LibraryFixtures.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"
#include "TandrelCore/LibraryRecords/VoiceNoteStorageDate.hpp"

namespace tandrel {
namespace {

constexpr const char* kKey = "5b0d8f0e-2a51-4c3e-9a5e-0e5f7b9c1d2a";
const std::string kDigest(64, 'a');

Date seconds(double value) { return dateFromSecondsSince1970(value); }

class VoiceNoteReceipts : public ::testing::Test {
protected:
    void SetUp() override { store_.prepareForUse(); }

    std::int64_t insert(const std::string& key, const std::string& digest, const std::string& text = "note text",
                        double duration = 2, VoiceNoteRecordingPeriod period = {seconds(100), seconds(102)}) {
        return store_.insertRecoveredVoiceNote(key, digest, text, duration, period);
    }

    long long count(const char* table) {
        return store_.withDatabase(
            [&](sqlite3* db) { return testing::queryInt(db, std::string("SELECT count(*) FROM ") + table); });
    }

    testing::TemporaryDirectory directory_;
    DictationStore store_{directory_ / "recorder.db"};
};

TEST_F(VoiceNoteReceipts, InsertsOncePerKeyAndDigest) {
    const std::int64_t id = insert(kKey, kDigest);
    EXPECT_EQ(insert(kKey, kDigest), id);
    EXPECT_EQ(count("dictations"), 1);
    EXPECT_EQ(count("dictation_recovery_receipts"), 1);
    EXPECT_EQ(store_.committedVoiceNoteRecoveryPayloadSHA256(kKey), kDigest);
    EXPECT_EQ(store_.committedVoiceNoteRecoveryPayloadSHA256("00000000-0000-4000-8000-000000000000"), std::nullopt);

    // A committed key stays committed after its dictation is gone.
    store_.deleteDictation(id);
    EXPECT_EQ(store_.committedVoiceNoteRecoveryPayloadSHA256(kKey), kDigest);
    EXPECT_EQ(insert(kKey, kDigest), id);
    EXPECT_EQ(count("dictations"), 0);
}

TEST_F(VoiceNoteReceipts, RefusesAnotherDigestForACommittedKey) {
    insert(kKey, kDigest);
    try {
        insert(kKey, std::string(64, 'b'));
        FAIL();
    } catch (const DictationStoreRecoveryError& error) {
        EXPECT_EQ(error.errorCase(), DictationStoreRecoveryError::Case::payloadMismatch);
        EXPECT_STREQ(error.what(), "A pending Voice Note does not match its committed recovery receipt.");
    }
    EXPECT_EQ(count("dictations"), 1);
    // Keys are exact text: the upper-case spelling is another key.
    std::string upper = kKey;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    EXPECT_NE(insert(upper, std::string(64, 'b')), insert(kKey, kDigest));
}

TEST_F(VoiceNoteReceipts, RefusesInvalidRecordsBeforeTouchingTheLibrary) {
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        std::string key;
        std::string digest;
        std::string text;
        double duration;
        VoiceNoteRecordingPeriod period;
    } cases[] = {
        {"key not UUID text", "not-a-uuid", kDigest, "t", 1, {seconds(1), seconds(2)}},
        {"63-character digest", kKey, std::string(63, 'a'), "t", 1, {seconds(1), seconds(2)}},
        {"upper-case digest", kKey, std::string(63, 'a') + "A", "t", 1, {seconds(1), seconds(2)}},
        {"non-hex digest", kKey, std::string(63, 'a') + "g", "t", 1, {seconds(1), seconds(2)}},
        {"empty text", kKey, kDigest, "", 1, {seconds(1), seconds(2)}},
        {"negative duration", kKey, kDigest, "t", -1, {seconds(1), seconds(2)}},
        {"infinite duration", kKey, kDigest, "t", infinity, {seconds(1), seconds(2)}},
        {"end before start", kKey, kDigest, "t", 1, {seconds(2), seconds(1.999)}},
        {"unstorable start", kKey, kDigest, "t", 1, {seconds(-infinity), seconds(2)}},
    };
    for (const auto& testCase : cases) {
        try {
            insert(testCase.key, testCase.digest, testCase.text, testCase.duration, testCase.period);
            ADD_FAILURE() << testCase.name;
        } catch (const DictationStoreRecoveryError& error) {
            EXPECT_STREQ(error.what(), "A pending Voice Note recovery record is invalid.") << testCase.name;
        }
    }
    EXPECT_THROW(store_.committedVoiceNoteRecoveryPayloadSHA256("nope"), DictationStoreRecoveryError);
    EXPECT_EQ(count("dictations"), 0);
    EXPECT_EQ(count("dictation_recovery_receipts"), 0);
    EXPECT_NO_THROW(insert(kKey, kDigest, "   ", -0.0, {seconds(5), seconds(5)}));
}

TEST_F(VoiceNoteReceipts, RoundsTimesToMillisecondsBeforeFormatting) {
    const double base = secondsSince1970(*parseISO8601("2025-05-01T10:00:00Z"));
    const std::int64_t id = insert(kKey, kDigest, "hello there", 2, {seconds(base), seconds(base + 2.9996)});
    const auto record = store_.dictation(id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->timestamp, "2025-05-01T10:00:03Z");
    EXPECT_EQ(record->wordCount, 2);
    EXPECT_EQ(record->appContext, "");
    EXPECT_EQ(record->source, "dictation");
}

TEST(VoiceNoteStorageDate, RoundsHalvesAwayFromZeroWithinTheYears1To9999) {
    EXPECT_EQ(VoiceNoteStorageDate::milliseconds(seconds(0.0625)), 63);
    EXPECT_EQ(VoiceNoteStorageDate::milliseconds(seconds(-0.0625)), -63);
    EXPECT_EQ(VoiceNoteStorageDate::milliseconds(seconds(253402300799.999)), 253402300799999);
    EXPECT_EQ(VoiceNoteStorageDate::milliseconds(seconds(253402300800.0)), std::nullopt);
    EXPECT_EQ(VoiceNoteStorageDate::milliseconds(seconds(-62135769600.0)), -62135769600000);
    EXPECT_EQ(VoiceNoteStorageDate::milliseconds(seconds(-62135769600.001)), std::nullopt);
    EXPECT_EQ(VoiceNoteStorageDate::milliseconds(seconds(std::nan(""))), std::nullopt);
    EXPECT_EQ(VoiceNoteStorageDate::normalized(seconds(1.2344)), seconds(1.234));
}

}  // namespace
}  // namespace tandrel
