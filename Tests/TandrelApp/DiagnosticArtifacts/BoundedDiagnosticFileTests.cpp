#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DiagnosticFileTestSupport.hpp"
#include "TandrelApp/DiagnosticArtifacts/BoundedDiagnosticFile.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"
#include "TandrelCore/Support/TestFiles.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using Case = DiagnosticArtifactError::Case;
using Policy = DiagnosticArtifactPolicy;
using testing::readTextFile;
using testing::expectArtifactError;
using testing::permissionBits;
using testing::directoryNames;
using testing::writeTextFile;

// A 30-byte line: 29 characters and a line feed.
std::string line(char letter) { return std::string(29, letter) + "\n"; }

class BoundedDiagnosticFileTest : public ::testing::Test {
protected:
    fs::path logs() const { return directory_ / "Logs"; }
    fs::path file() const { return logs() / "trace.jsonl"; }
    BoundedDiagnosticFile bounded(Policy::Overflow overflow, std::int64_t activeLimitBytes = 100) {
        return BoundedDiagnosticFile(file(), Policy{activeLimitBytes, std::move(overflow), true}, geteuid(),
                                     [this](const fs::path& path) { excluded_.push_back(path); });
    }
    testing::TemporaryDirectory directory_;
    std::vector<fs::path> excluded_;
};

TEST_F(BoundedDiagnosticFileTest, AChunkAboveTheActiveLimitFailsUnderEveryRuleAndWritesNothing) {
    for (const Policy::Overflow& overflow : std::vector<Policy::Overflow>{Policy::Rotate{"trace.1.jsonl"}, Policy::Trim{100, 50}, Policy::Reject{}}) {
        auto target = bounded(overflow);
        expectArtifactError(DiagnosticArtifactError(Case::capacityExceeded), [&] { target.append(std::string(101, 'x')); });
        EXPECT_FALSE(fs::exists(logs()));
    }
}

TEST_F(BoundedDiagnosticFileTest, TheFirstAppendMakesAPrivateFolderAndFileExcludedFromBackups) {
    auto target = bounded(Policy::Reject{});
    target.append("");
    EXPECT_EQ(readTextFile(file()), "");
    EXPECT_EQ(permissionBits(logs()), 0700u);
    EXPECT_EQ(permissionBits(file()), 0600u);
    EXPECT_EQ(excluded_, (std::vector<fs::path>{logs(), file()}));
    target.append("one\n");
    target.append("two\n");
    EXPECT_EQ(readTextFile(file()), "one\ntwo\n");
}

TEST_F(BoundedDiagnosticFileTest, ATrimKeepsOnlyTheNewestWholeLines) {
    auto target = bounded(Policy::Trim{100, 50});
    for (const char letter : std::string("abcd")) {
        target.append(line(letter));
    }
    // 120 bytes would pass 100: of the newest 50 bytes only the last line starts within them.
    EXPECT_EQ(readTextFile(file()), line('d'));
    target.append(line('e'));
    target.append(line('f'));
    EXPECT_EQ(readTextFile(file()), line('d') + line('e') + line('f'));
    EXPECT_EQ(permissionBits(file()), 0600u);
    EXPECT_EQ(directoryNames(logs()), (std::set<std::string>{"trace.jsonl"}));
}

TEST_F(BoundedDiagnosticFileTest, ATrimSetOffByALineLongerThanTheKeptTailLeavesTheFileEmpty) {
    auto target = bounded(Policy::Trim{100, 50});
    target.append(line('a') + line('b'));
    target.append(std::string(59, 'z') + "\n");
    EXPECT_EQ(readTextFile(file()), "");
}

TEST_F(BoundedDiagnosticFileTest, RotationKeepsOneArchiveGeneration) {
    auto target = bounded(Policy::Rotate{"trace.1.jsonl"}, 60);
    target.append(line('a') + line('b'));
    target.append(line('c'));
    EXPECT_EQ(readTextFile(logs() / "trace.1.jsonl"), line('a') + line('b'));
    EXPECT_EQ(readTextFile(file()), line('c'));
    target.append(line('d'));
    target.append(line('e'));
    EXPECT_EQ(readTextFile(logs() / "trace.1.jsonl"), line('c') + line('d'));
    EXPECT_EQ(readTextFile(file()), line('e'));
    EXPECT_EQ(permissionBits(logs() / "trace.1.jsonl"), 0600u);
}

TEST_F(BoundedDiagnosticFileTest, RejectRefusesTheAppendThatWouldPassTheLimit) {
    auto target = bounded(Policy::Reject{}, 60);
    target.append(line('a') + line('b'));
    expectArtifactError(DiagnosticArtifactError(Case::capacityExceeded), [&] { target.append("x"); });
    EXPECT_EQ(readTextFile(file()), line('a') + line('b'));
}

TEST_F(BoundedDiagnosticFileTest, NothingIsWrittenThroughALinkedFolderOrFile) {
    fs::create_directory(directory_ / "elsewhere");
    fs::create_directory_symlink(directory_ / "elsewhere", logs());
    auto target = bounded(Policy::Trim{100, 50});
    expectArtifactError(DiagnosticArtifactError(Case::invalidDirectory), [&] { target.append("line\n"); });
    EXPECT_TRUE(directoryNames(directory_ / "elsewhere").empty());

    fs::remove(logs());
    fs::create_directory(logs());
    writeTextFile(directory_ / "victim", "keep");
    fs::create_symlink(directory_ / "victim", file());
    expectArtifactError(DiagnosticArtifactError(Case::invalidFile), [&] { target.append("line\n"); });
    EXPECT_EQ(readTextFile(directory_ / "victim"), "keep");
}

}  // namespace
}  // namespace tandrel
