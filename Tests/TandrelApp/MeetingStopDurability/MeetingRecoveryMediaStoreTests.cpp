#include <gtest/gtest.h>

#include "TandrelApp/MeetingStopDurability/MeetingRecoveryMediaStore.hpp"
#include "TandrelApp/TemporaryArtifacts/WavReader.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"
#include "TandrelCore/Support/TestFiles.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using RecoveryStore = MeetingRecoveryMediaStore;

struct CopyRefused : std::runtime_error {
    explicit CopyRefused(const std::string& which) : std::runtime_error(which) {}
};

class MeetingRecoveryMediaStoreTests : public ::testing::Test {
protected:
    fs::path source(const std::string& name, const std::string& content = "audio") const {
        const fs::path file = directory_ / "tmp" / name;
        testing::writeTextFile(file, content);
        return file;
    }
    fs::path support() const { return directory_ / "support"; }
    fs::path folder() const { return support() / "meeting-recovery" / "7"; }
    std::string whatOf(const std::exception_ptr& error) const {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& caught) {
            return caught.what();
        }
    }
    testing::TemporaryDirectory directory_;
};

TEST_F(MeetingRecoveryMediaStoreTests, CopiesTakeTheFirstFreeNameAndTheSourceExtension) {
    testing::writeTextFile(folder() / "mic.wav", "older");
    testing::writeTextFile(folder() / "mic-2.wav", "older");
    const auto promotion = RecoveryStore::promote("7", source("mic"), source("system.caf", "system"), std::nullopt, support());
    EXPECT_FALSE(promotion.promotionError);
    EXPECT_EQ(promotion.micURL, folder() / "mic-3.wav") << "no extension becomes wav";
    EXPECT_EQ(promotion.systemURL, folder() / "system.caf");
    EXPECT_EQ(testing::readTextFile(folder() / "system.caf"), "system");
    EXPECT_EQ(promotion.createdURLs, (std::vector<fs::path>{folder() / "mic-3.wav", folder() / "system.caf"}));
    EXPECT_EQ(promotion.retiredOriginalSourcePaths(),
              (std::set<std::string>{source("mic").string(), source("system.caf").string()}));
    EXPECT_FALSE(promotion.createdDirectoryURL) << "the folder existed";
    EXPECT_EQ(testing::directoryNames(folder()).size(), 4u) << "no staging copy is left";
    promotion.removeCreatedDirectoryIfEmpty();
    EXPECT_TRUE(fs::exists(folder()));
}

TEST_F(MeetingRecoveryMediaStoreTests, CopiesOfUnfinishedRecordingsStateTheirWholeLength) {
    // A recording interrupted before its header was rewritten: the header says 0 bytes.
    const auto header = WavWriter::header(0);
    const std::string samples(3 * 16000 * 2, '\x11');
    const fs::path interrupted = source("mic.wav", std::string(header.begin(), header.end()) + samples);
    const auto promotion = RecoveryStore::promote("7", interrupted, std::nullopt, std::nullopt, support());
    ASSERT_FALSE(promotion.promotionError);
    EXPECT_EQ(WavReader::readFloatMonoWAV(*promotion.micURL).samples.size(), 48000u);
    EXPECT_EQ(testing::readTextFile(*promotion.micURL).substr(44), samples);
}

TEST_F(MeetingRecoveryMediaStoreTests, SharedKeptAndMissingSourcesAreReportedAsTheyAre) {
    EXPECT_TRUE(RecoveryStore::promote("7", std::nullopt, std::nullopt, std::nullopt, support()).sourceURLs.empty());
    EXPECT_FALSE(fs::exists(support() / "meeting-recovery")) << "no sources touch nothing";

    const fs::path shared = source("shared.wav");
    const auto same = RecoveryStore::promote("7", shared, std::nullopt, shared, support());
    EXPECT_EQ(same.micURL, same.retainedURL);
    EXPECT_EQ(same.createdURLs.size(), 1u);
    EXPECT_EQ(same.promotedSourcePaths.size(), 1u);
    EXPECT_EQ(same.createdDirectoryURL, folder());

    const fs::path kept = support() / "meeting-recovery" / "3" / "stop-x" / "raw_mic.wav";
    testing::writeTextFile(kept, "kept");
    const fs::path missing = directory_ / "tmp" / "gone.wav";
    const auto mixed = RecoveryStore::promote("8", missing, kept, std::nullopt, support());
    EXPECT_FALSE(mixed.micURL);
    EXPECT_EQ(mixed.systemURL, kept);
    EXPECT_TRUE(mixed.createdURLs.empty());
    EXPECT_TRUE(mixed.retiredOriginalSourcePaths().empty());
    EXPECT_EQ(mixed.allReleasePaths().count(kept.string()), 1u);
    try {
        std::rethrow_exception(mixed.promotionError);
    } catch (const MeetingRecoveryMediaMissingSourceError& error) {
        EXPECT_EQ(error.code(), 4);
        EXPECT_EQ(error.path(), missing);
    }
}

TEST_F(MeetingRecoveryMediaStoreTests, FailuresKeepTheFirstErrorAndLeaveSourcesInPlace) {
    RecoveryStore::FileOperations refusing = RecoveryStore::FileOperations::standard();
    refusing.copyItem = [](const fs::path& from, const fs::path& to) {
        testing::writeTextFile(to, "partial");
        throw CopyRefused(from.filename().string());
    };
    const auto failed = RecoveryStore::promote("7", source("mic.wav"), source("system.wav"), std::nullopt, support(), refusing);
    EXPECT_EQ(whatOf(failed.promotionError), "mic.wav");
    EXPECT_EQ(failed.micURL, source("mic.wav"));
    EXPECT_EQ(failed.systemURL, source("system.wav"));
    EXPECT_TRUE(testing::directoryNames(folder()).empty()) << "staging copies are removed";
    failed.removeCreatedDirectoryIfEmpty();
    EXPECT_FALSE(fs::exists(folder()));

    RecoveryStore::FileOperations noFolder = RecoveryStore::FileOperations::standard();
    noFolder.createDirectory = [](const fs::path&) { throw CopyRefused("folder"); };
    const auto unfoldered = RecoveryStore::promote("9", source("mic.wav"), directory_ / "tmp" / "gone.wav", std::nullopt,
                                           support(), noFolder);
    EXPECT_EQ(whatOf(unfoldered.promotionError), "folder");
    EXPECT_EQ(unfoldered.micURL, source("mic.wav"));
    EXPECT_FALSE(unfoldered.systemURL);
    EXPECT_EQ(unfoldered.sourceURLs.size(), 2u);
    EXPECT_FALSE(unfoldered.createdDirectoryURL);
}

}  // namespace
}  // namespace tandrel
