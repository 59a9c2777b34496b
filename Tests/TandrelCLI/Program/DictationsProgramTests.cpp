#include "ProgramFixture.hpp"
#include "TandrelCLI/Support/TestLibrary.hpp"

namespace tandrel::testing {
namespace {

using DictationsProgram = ProgramTest;

TEST_F(DictationsProgram, ListGivesCompactRowsNewestFirstAndGetAddsTheText) {
    TestLibrary library_(databaseFile());
    for (int index = 1; index <= 12; ++index) {
        library_.addDictation("dictated text " + std::to_string(index), 1.5, index == 12 ? "" : "Mail");
    }

    const nlohmann::json listed = envelope(library({"dictations", "list"}));
    EXPECT_EQ(listed["command"], "tandrel-cli dictations list");
    ASSERT_EQ(listed["data"].size(), 10u);
    const nlohmann::json expectedRow = {{"appContext", ""},
                                        {"durationSeconds", 1.5},
                                        {"id", 12},
                                        {"timestamp", listed["data"][0]["timestamp"]},
                                        {"wordCount", 3}};
    EXPECT_EQ(listed["data"][0], expectedRow);
    EXPECT_EQ(listed["data"][9]["id"], 3);
    EXPECT_EQ(envelope(library({"dictations", "list", "--limit", "2"}))["data"].size(), 2u);

    const nlohmann::json detail = envelope(library({"dictations", "get", "4"}));
    EXPECT_EQ(detail["command"], "tandrel-cli dictations get");
    EXPECT_EQ(detail["data"]["rawText"], "dictated text 4");
    EXPECT_EQ(detail["data"]["appContext"], "Mail");
    EXPECT_EQ(detail["data"].size(), 6u);
}

TEST_F(DictationsProgram, FailuresMatchTheMeetingCommands) {
    const nlohmann::json empty = envelope(library({"dictations", "list"}));
    EXPECT_EQ(empty["data"], nlohmann::json::array());
    EXPECT_EQ(empty["meta"]["warnings"].size(), 1u);
    expectFailure(library({"dictations", "list", "--limit", "0"}),
                  "Error: invalidInput(\"--limit must be greater than zero.\", fix: Optional(\"Pass a positive integer "
                  "such as --limit 10.\"))");
    expectFailure(library({"dictations", "get", "7"}),
                  "Error: databaseUnavailable(\"No Velloro database exists at the resolved path.\", fix: "
                  "Optional(\"Launch Velloro once or pass --db-path/--support-dir to point at the correct data "
                  "directory.\"))");
    TestLibrary library_(databaseFile());
    expectFailure(library({"dictations", "get", "7"}),
                  "Error: notFound(\"No dictation exists with id 7.\", fix: Optional(\"Run `tandrel-cli dictations "
                  "list` to find a valid ID.\"))");
}

}  // namespace
}  // namespace tandrel::testing
