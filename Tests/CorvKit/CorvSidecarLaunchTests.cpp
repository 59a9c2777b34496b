#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "CorvKit/CorvSidecarAvailability.hpp"
#include "CorvKit/CorvSidecarLaunch.hpp"
#include "Support/CorvSidecarTestSupport.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

std::string sidecarFileText(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream content;
    content << stream.rdbuf();
    return content.str();
}

mode_t sidecarFolderMode(const std::filesystem::path& folder) {
    struct stat status {};
    EXPECT_EQ(::stat(folder.c_str(), &status), 0);
    return status.st_mode & 07777;
}

TEST(CorvBootHandshake, ReadsOnlyAnnouncementLines) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"LISTENING 127.0.0.1:53124", "127.0.0.1:53124"},
        {" \tLISTENING \t 127.0.0.1:53124 \t", "127.0.0.1:53124"},
        {"LISTENING ", std::nullopt},
        {"LISTENING    ", std::nullopt},
        {"LISTENING", std::nullopt},
        {"listening 127.0.0.1:1", std::nullopt},
        {"LISTENING:127.0.0.1:1", std::nullopt},
        {"server LISTENING 127.0.0.1:1", std::nullopt},
    };
    for (const auto& [line, address] : cases) {
        EXPECT_EQ(CorvBootHandshake::listeningAddress(line), address) << line;
    }
}

TEST(CorvBootHandshake, TakesOnlyLoopbackAddressesWithAPort) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"127.0.0.1:53124", "http://127.0.0.1:53124"},
        {"127.8.9.10:80", "http://127.8.9.10:80"},
        {"[::1]:7001", "http://[::1]:7001"},
        {"10.0.0.1:80", std::nullopt},
        {"0.0.0.0:80", std::nullopt},
        {"128.0.0.1:80", std::nullopt},
        {"localhost:80", std::nullopt},
        {"[::2]:80", std::nullopt},
        {"127.0.0.1", std::nullopt},
        {"127.0.0.1:", std::nullopt},
        {"127.0.0.1:0", std::nullopt},
        {"127.0.0.1:70000", std::nullopt},
        {"127.0.0.1:80/evil", std::nullopt},
        {"user@127.0.0.1:80", std::nullopt},
    };
    for (const auto& [address, url] : cases) {
        EXPECT_EQ(CorvBootHandshake::baseURL(address), url) << address;
    }
}

TEST(CorvSidecarRestartBackoff, GrowsAndResetsAfterAHealthyMinute) {
    const std::pair<int, int> delays[] = {{-1, 1}, {0, 1}, {1, 2}, {2, 5}, {3, 15}, {4, 30}, {100, 30}};
    for (const auto& [attempt, seconds] : delays) {
        EXPECT_EQ(CorvSidecarRestartBackoff::delay(attempt), std::chrono::seconds(seconds)) << attempt;
    }
    EXPECT_EQ(CorvSidecarRestartBackoff::nextAttempt(std::chrono::duration<double>(59.9), 3), 4);
    EXPECT_EQ(CorvSidecarRestartBackoff::nextAttempt(std::chrono::seconds(60), 3), 0);
    EXPECT_EQ(CorvSidecarRestartBackoff::nextAttempt(std::chrono::seconds(0), -1), 0);
}

TEST(CorvSidecarConfig, WritesValuesAsHeldAndReplacesTheWholeFile) {
    testing::TemporaryDirectory directory;
    const auto folder = directory / "a" / "b" / "corv";
    CorvSidecarConfig config{"127.0.0.1:0 # {x: 'y'}", true, false, true, "nomic: \"v1\""};
    const auto file = config.write(folder);
    EXPECT_EQ(file, folder / "config.yaml");
    EXPECT_EQ(sidecarFileText(file),
              "# Written by Velloro on every sidecar launch \u2014 do not edit by hand.\nlisten:\n  addr: 127.0.0.1:0 # {x: 'y'}\nwebUI:\n"
              "  enabled: true\np2p:\n  enabled: false\nindex:\n  enabled: true\n  embedder: nomic: \"v1\"\n");
    config.listenAddr = "h:1";
    config.indexEmbedder = "e";
    config.write(folder);
    EXPECT_EQ(sidecarFileText(file), config.yaml());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    EXPECT_NE(config, (CorvSidecarConfig{"h:1", true, true, true, "e"}));
}

TEST(CorvSidecarPlanner, NarrowsAnExistingFolderAndNamesPathsAsSingleArguments) {
    testing::TemporaryDirectory directory;
    const auto support = directory / "Application Support";
    std::filesystem::create_directories(support / "corv");
    std::filesystem::permissions(support / "corv", std::filesystem::perms(0755));
    const CorvSidecarLaunchPlan plan = CorvSidecarPlanner::preparePlan("/opt/corv", support, CorvSidecarConfig{"127.0.0.1:0", false, false, true, "none"});
    EXPECT_EQ(sidecarFolderMode(support / "corv"), 0700);
    EXPECT_EQ(plan.arguments(), (std::vector<std::string>{"run", "--data-dir", (support / "corv").string(), "--config",
                                                          (support / "corv" / "config.yaml").string()}));

    std::filesystem::create_directories(directory / "other");
    std::ofstream(directory / "other" / "corv") << "not a folder";
    EXPECT_ANY_THROW(CorvSidecarPlanner::preparePlan("/opt/corv", directory / "other", CorvSidecarConfig{"a", false, false, true, "none"}));
}

TEST(CorvSidecarBinaryLocator, AnOverrideDecidesAlone) {
    testing::TemporaryDirectory directory;
    const auto shipped = testing::writeSidecarScript(directory.path(), "shipped", "exit 0");
    const auto override = testing::writeSidecarScript(directory.path(), "override", "exit 0");
    std::ofstream(directory / "plain") << "not executable";
    using Environment = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        Environment environment;
        std::optional<std::filesystem::path> bundled;
        std::optional<std::filesystem::path> expected;
    };
    const Case cases[] = {
        {"shipped only", {}, shipped, shipped},
        {"blank override", {{"TANDREL_CORV_BINARY", " \t "}}, shipped, shipped},
        {"override with blanks", {{"TANDREL_CORV_BINARY", "  " + override.string() + "\t"}}, shipped, override},
        {"missing override", {{"TANDREL_CORV_BINARY", (directory / "missing").string()}}, shipped, std::nullopt},
        {"override not executable", {{"TANDREL_CORV_BINARY", (directory / "plain").string()}}, shipped, std::nullopt},
        {"nothing", {}, std::nullopt, std::nullopt},
        {"shipped not executable", {}, directory / "plain", std::nullopt},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(CorvSidecarBinaryLocator::resolve(item.environment, item.bundled), item.expected) << item.name;
    }
}

}  // namespace
}  // namespace tandrel
