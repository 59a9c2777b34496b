#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "ArtifactTestSupport.hpp"
#include "TandrelApp/ModelArtifacts/ModelStoreFiles.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

std::string contentsOf(const fs::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << bytes;
}

struct SwapIntoPlace : ::testing::Test {
    testing::ScratchFolder scratch;
    fs::path parent = scratch / "private";
    fs::path staging = parent / ".commit.staging-1";
    fs::path ready = parent / "commit";
    int syncs = 0;
    std::function<void()> syncParent = [this] { ++syncs; };
};

TEST_F(SwapIntoPlace, ReplacesTheReadyEntryAndLeavesNoAsideCopy) {
    writeFile(ready / "model.bin", "old");
    writeFile(staging / "model.bin", "new");

    model_store::swapIntoPlace(staging, ready, syncParent, "Could not install");

    EXPECT_EQ(contentsOf(ready / "model.bin"), "new");
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_EQ(testing::entriesContaining(parent, ".invalid-"), 0u);
    EXPECT_EQ(syncs, 1);
}

TEST_F(SwapIntoPlace, AFailedMovePutsTheOldEntryBackAndSaysWhatFailed) {
    writeFile(ready / "model.bin", "old");  // No staging folder: its move fails.

    try {
        model_store::swapIntoPlace(staging, ready, syncParent, "Could not install the model");
        FAIL() << "the move of a missing staging folder succeeded";
    } catch (const fs::filesystem_error& error) {
        EXPECT_NE(std::string(error.what()).find("Could not install the model"), std::string::npos);
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
    EXPECT_EQ(contentsOf(ready / "model.bin"), "old");
    EXPECT_EQ(testing::entriesContaining(parent, ".invalid-"), 0u);
    EXPECT_EQ(syncs, 1);
}

}  // namespace
}  // namespace tandrel
