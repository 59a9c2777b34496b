#include <gtest/gtest.h>

#include <fstream>

#include "TandrelCLI/DoctorDiagnostics.hpp"
#include "TandrelCLI/LocalAPIHealthProbe.hpp"
#include "TandrelCLI/Support/LoopbackHTTPServer.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

void writeFileOfSize(const fs::path& file, std::size_t bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
}

TEST(DoctorModelRoots, ListsTopLevelEntriesSortedAndSizesFoldersWithoutHiddenContent) {
    testing::TemporaryDirectory root;
    writeFileOfSize(root / "b.bin", 10);
    writeFileOfSize(root / ".hidden", 5);
    writeFileOfSize(root / "a-model" / "weights.bin", 7);
    writeFileOfSize(root / "a-model" / ".cache", 100);
    writeFileOfSize(root / "a-model" / ".git" / "objects", 50);
    writeFileOfSize(root / "a-model" / "nested" / "more.bin", 3);
    fs::create_symlink(root / "b.bin", root / "a-model" / "link.bin");

    const nlohmann::json expected = {
        {"name", "sonvik"},
        {"path", root.path().string()},
        {"exists", true},
        {"entryCount", 3},
        {"totalSizeBytes", 10 + 5 + 7 + 3},
        {"entryNames", {".hidden", "a-model", "b.bin"}},
    };
    EXPECT_EQ(DoctorDiagnostics::modelRootSnapshot("sonvik", root.path()), expected);
}

TEST(DoctorModelRoots, AFolderThatCannotBeListedIsReportedAsAbsent) {
    testing::TemporaryDirectory root;
    writeFileOfSize(root / "plain-file", 4);
    for (const fs::path& path : {root / "missing", root / "plain-file"}) {
        const nlohmann::json snapshot = DoctorDiagnostics::modelRootSnapshot("whisperrun", path);
        EXPECT_EQ(snapshot["exists"], false);
        EXPECT_EQ(snapshot["entryCount"], 0);
        EXPECT_EQ(snapshot["totalSizeBytes"], 0);
        EXPECT_EQ(snapshot["entryNames"], nlohmann::json::array());
    }
}

TEST(DoctorLocalVQE, CountsTheRuntimeLibrariesAndFindsTheModelUnderThePrefixOrInTheStore) {
    testing::TemporaryDirectory prefix;
    testing::TemporaryDirectory support;
    for (const char* name : {"tandrel/liblocalvqe.so", "tandrel/liblocalvqe.so.0.1.0", "libother.so", "liblocalvqe.dylib",
                             "liblocalvqe_shared.so"}) {
        writeFileOfSize(prefix / "lib" / name, 1);
    }
    EXPECT_EQ(DoctorDiagnostics::localVQESnapshot(prefix.path(), support.path()),
              nlohmann::json({{"appBundleFound", true}, {"dylibsPresent", true}, {"dylibCount", 3}, {"modelPresent", false}}));
    writeFileOfSize(prefix / "share/tandrel/Models/localvqe/localvqe-v1.2-1.3M-f32.gguf", 1);
    EXPECT_EQ(DoctorDiagnostics::localVQESnapshot(prefix.path(), support.path())["modelPresent"], true);

    testing::TemporaryDirectory emptyPrefix;
    EXPECT_EQ(DoctorDiagnostics::localVQESnapshot(emptyPrefix.path(), support.path()),
              nlohmann::json({{"appBundleFound", true}, {"dylibsPresent", false}, {"dylibCount", 0}, {"modelPresent", false}}));
    writeFileOfSize(support / "Models/localvqe/.authenticated/0123/localvqe-v1.2-1.3M-f32.gguf", 1);
    EXPECT_EQ(DoctorDiagnostics::localVQESnapshot(std::nullopt, support.path()),
              nlohmann::json({{"appBundleFound", false}, {"dylibsPresent", false}, {"dylibCount", 0}, {"modelPresent", true}}));
}

TEST(DoctorLocalVQE, TheInstallationPrefixIsTheFolderAboveBin) {
    EXPECT_EQ(DoctorDiagnostics::installationPrefix("/usr/local/bin/tandrel-cli"), fs::path("/usr/local"));
    EXPECT_EQ(DoctorDiagnostics::installationPrefix("/work/build/tandrel-cli"), std::nullopt);
}

TEST(LocalAPIHealthProbe, ReportsTheStatusOfAnyAnswerAndNothingForSilenceOrRefusal) {
    testing::LoopbackHTTPServer ready(200);
    EXPECT_EQ(probeLocalAPIHealth(ready.port(), std::chrono::milliseconds(1000)).statusCode, 200);
    EXPECT_EQ(ready.requestLines(), std::vector<std::string>{"GET /v1/health HTTP/1.1"});

    testing::LoopbackHTTPServer quiet(200, testing::LoopbackHTTPServer::Behaviour::stayQuiet);
    for (const std::int64_t port : {quiet.port(), testing::unusedLoopbackPort(), std::int64_t{70000}}) {
        const LocalAPIHealth health = probeLocalAPIHealth(port, std::chrono::milliseconds(300));
        EXPECT_FALSE(health.reachable) << port;
        EXPECT_EQ(health.statusCode, std::nullopt) << port;
    }
}

}  // namespace
}  // namespace tandrel
