#include <gtest/gtest.h>

#include <functional>

#include "MediaLifecycle/Support/DeletionEvidence.hpp"
#include "MediaLifecycle/Support/MediaLifecycleFixture.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/MediaLifecycle/MeetingStopJobContentError.hpp"

namespace tandrel {
namespace {

// Evidence is checked when it is recorded; each case changes one thing of a valid snapshot of
// "/tmp/root/media/a.wav".
class DeletionEvidenceAcceptance : public testing::MediaLifecycleTest {
protected:
    DeletionEvidenceAcceptance() : evidence_(store_, "/tmp/root") {}

    const std::string path_ = "/tmp/root/media/a.wav";
    testing::DeletionEvidence evidence_;

    // Records the snapshot against the expected paths; the error, if any.
    std::exception_ptr record(const MeetingMediaDeletionSnapshot& snapshot, const std::set<std::string>& expected) {
        try {
            store_.withDatabase([&](sqlite3* db) {
                DictationStore::withImmediateTransaction(db,
                                                         [&] { store_.enqueueDeletionEvidence(snapshot, expected, db); });
            });
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    bool refusedForEvidence(const MeetingMediaDeletionSnapshot& snapshot, const std::set<std::string>& expected) {
        try {
            if (std::exception_ptr failure = record(snapshot, expected)) {
                std::rethrow_exception(failure);
            }
        } catch (const DictationStoreError& error) {
            return error.errorCase() == DictationStoreError::Case::meetingMediaDeletionEvidenceRequired;
        }
        return false;
    }
};

TEST_F(DeletionEvidenceAcceptance, EmptySnapshotCoversOnlyTheEmptySet) {
    EXPECT_FALSE(record(MeetingMediaDeletionSnapshot::empty(), {}));
    EXPECT_TRUE(refusedForEvidence(MeetingMediaDeletionSnapshot::empty(), {path_}));
}

TEST_F(DeletionEvidenceAcceptance, EachBrokenRuleRefusesTheWholeSnapshot) {
    using Change = std::function<void(MeetingMediaDeletionSnapshot&)>;
    const auto identity = [](auto change) {
        return Change([change](MeetingMediaDeletionSnapshot& s) { change(s.identities[0]); });
    };
    const std::vector<std::pair<const char*, Change>> cases = {
        {"two spellings of one path", [](auto& s) { s.paths.insert("/tmp/root/media/./a.wav"); }},
        {"path not normalised", identity([](auto& i) { i.path = "/tmp/root/x/../media/a.wav"; })},
        {"long-root spelling", identity([](auto& i) { i.path = "/private/tmp/root/media/a.wav"; })},
        {"letters changed", identity([](auto& i) { i.path = "/tmp/root/media/A.wav"; })},
        {"parent not the file's", identity([](auto& i) { i.parentPath = "/tmp/root"; })},
        {"file equals its root", identity([](auto& i) { i.path = i.rootPath = i.parentPath = "/tmp/root"; })},
        {"root elsewhere", identity([](auto& i) { i.rootPath = "/tmp/other"; })},
        {"upper-case digest", identity([](auto& i) { i.sha256 = std::string(64, 'C'); })},
        {"short digest", identity([](auto& i) { i.sha256 = std::string(63, 'c'); })},
        {"long digest", identity([](auto& i) { i.sha256 = std::string(65, 'c'); })},
        {"inode zero", identity([](auto& i) { i.inode = 0; })},
        {"negative size", identity([](auto& i) { i.byteCount = -1; })},
        {"device beyond signed range", identity([](auto& i) { i.device = 1ull << 63; })},
        {"covered twice", [this](auto& s) { s.retainedExternalPaths.insert(path_); }},
        {"retained path not named", [](auto& s) { s.retainedExternalPaths.insert("/tmp/root/media/b.wav"); }},
        {"absence with half a parent", [this](auto& s) {
             s.identities.clear();
             s.absences = {evidence_.absence(path_)};
             s.absences[0].parentInode = 0;
             s.absences[0].parentDevice = 5;
         }},
    };
    for (const auto& [name, change] : cases) {
        MeetingMediaDeletionSnapshot snapshot = evidence_.identities({path_});
        change(snapshot);
        EXPECT_TRUE(refusedForEvidence(snapshot, {path_})) << name;
    }
    EXPECT_EQ(sqlInt("SELECT count(*) FROM meeting_media_deletion_outbox"), 0);
}

TEST_F(DeletionEvidenceAcceptance, ValidFormsAreAccepted) {
    MeetingMediaDeletionSnapshot snapshot = evidence_.identities({"/tmp/root/top.wav"});
    MeetingMediaDeletionAbsence missingParent = evidence_.absence("/tmp/root/gone/b.wav");
    missingParent.parentDevice = 0;
    missingParent.parentInode = 0;
    snapshot.paths.insert(missingParent.path);
    snapshot.absences.push_back(missingParent);
    snapshot.paths.insert("/tmp/elsewhere/./kept.wav");
    snapshot.retainedExternalPaths.insert("/tmp/elsewhere/./kept.wav");
    const std::set<std::string> expected = {"/tmp/root/top.wav", "/tmp/root/gone/b.wav",
                                            "/tmp/elsewhere/kept.wav"};
    EXPECT_FALSE(record(snapshot, expected));
    // The retained path is covered but never written.
    EXPECT_EQ(sqlInt("SELECT count(*) FROM meeting_media_deletion_outbox"), 2);
}

TEST_F(DeletionEvidenceAcceptance, RelativePathIsInvalidContent) {
    MeetingMediaDeletionSnapshot snapshot;
    snapshot.paths = {"media/a.wav"};
    EXPECT_THROW(std::rethrow_exception(record(snapshot, {})), MeetingStopJobContentError);
}

}  // namespace
}  // namespace tandrel
