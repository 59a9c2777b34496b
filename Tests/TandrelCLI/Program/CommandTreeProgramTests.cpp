#include "ProgramFixture.hpp"

namespace tandrel::testing {
namespace {

using CommandTreeProgram = ProgramTest;

TEST_F(CommandTreeProgram, RootAlonePrintsTheSpecEnvelopeAndCreatesNothing) {
    const CLIRun root = cli({});
    const nlohmann::json json = envelope(root);
    EXPECT_EQ(json["command"], "tandrel-cli");
    EXPECT_EQ(json["meta"]["dbPath"], (home_ / ".local/share/Velloro/recorder.db").string());
    EXPECT_EQ(json["data"]["commands"].size(), 10u);
    EXPECT_EQ(json["data"]["commands"][9]["name"], "diarize eval");

    const nlohmann::json spec = envelope(cli({"spec", "--db-path", "/elsewhere/other.db"}));
    EXPECT_EQ(spec["command"], "tandrel-cli spec");
    EXPECT_EQ(spec["data"], json["data"]);
    EXPECT_EQ(spec["meta"]["dbPath"], "/elsewhere/other.db");
    for (const char* foreign : {"Mac", "Finder", "~/Library"}) {
        EXPECT_EQ(spec["data"].dump().find(foreign), std::string::npos) << foreign;
    }
    EXPECT_FALSE(std::filesystem::exists(home_ / ".local/share/Velloro"));
}

TEST_F(CommandTreeProgram, GroupsAloneAndHelpRequestsPrintHelpWithStatusZero) {
    struct Case {
        std::vector<std::string> arguments;
        std::string expectedUsage;
        std::string expectedText;
    };
    const std::vector<Case> cases{
        {{"meetings"}, "Usage: tandrel-cli meetings", "update-notes"},
        {{"dictations"}, "Usage: tandrel-cli dictations", "Inspect Velloro dictations."},
        {{"diarize"}, "Usage: tandrel-cli diarize", "eval"},
        {{"--help"}, "Usage: tandrel-cli", "Agent-friendly CLI for local Velloro meetings and dictations."},
        {{"meetings", "get", "-h"}, "Usage: tandrel-cli meetings get", "Meeting ID"},
        {{"meetings", "update-notes", "--help"}, "Usage: tandrel-cli meetings update-notes",
         "Read the new notes body from stdin."},
        {{"help", "doctor"}, "Usage: tandrel-cli doctor", "--local-api-port"},
        {{"help", "dictations", "list"}, "Usage: tandrel-cli dictations list", "Maximum number of dictations to return."},
        {{"help"}, "Usage: tandrel-cli", "meetings"},
    };
    for (const Case& test : cases) {
        const CLIRun run = cli(test.arguments);
        SCOPED_TRACE(test.arguments.front());
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.standardError, "");
        EXPECT_NE(run.standardOutput.find(test.expectedUsage), std::string::npos) << run.standardOutput;
        EXPECT_NE(run.standardOutput.find(test.expectedText), std::string::npos) << run.standardOutput;
    }
}

TEST_F(CommandTreeProgram, UsageErrorsExitWith64AndPrintNothingOnStandardOutput) {
    struct Case {
        std::vector<std::string> arguments;
        std::string firstLine;
        std::string helpPointer;
    };
    const std::vector<Case> cases{
        {{"--bogus"}, "Error: The following argument was not expected: --bogus", "tandrel-cli --help"},
        {{"--db-path", "x.db"}, "Error: ", "tandrel-cli --help"},
        {{"nonsense"}, "Error: ", "tandrel-cli --help"},
        {{"meetings", "list", "--bogus"}, "Error: The following argument was not expected: --bogus",
         "tandrel-cli meetings list --help"},
        {{"meetings", "list", "--limit", "many"}, "Error: ", "tandrel-cli meetings list --help"},
        {{"meetings", "get"}, "Error: ", "tandrel-cli meetings get --help"},
        {{"meetings", "get", "4x"}, "Error: ", "tandrel-cli meetings get --help"},
        {{"meetings", "update-notes", "4"}, "Error: Use exactly one of --stdin or --file.",
         "tandrel-cli meetings update-notes --help"},
        {{"meetings", "update-notes", "4", "--stdin", "--file", "notes.md"}, "Error: Use exactly one of --stdin or --file.",
         "tandrel-cli meetings update-notes --help"},
        {{"doctor", "--local-api-port", "high"}, "Error: ", "tandrel-cli doctor --help"},
        {{"help", "meetings", "rename"}, "Error: Unknown subcommand 'rename'.", "tandrel-cli help --help"},
    };
    for (const Case& test : cases) {
        const CLIRun run = cli(test.arguments);
        SCOPED_TRACE(test.arguments.back());
        EXPECT_EQ(run.exitStatus, 64);
        EXPECT_EQ(run.standardOutput, "");
        EXPECT_EQ(run.standardError.substr(0, test.firstLine.size()), test.firstLine) << run.standardError;
        EXPECT_NE(run.standardError.find("Usage: "), std::string::npos) << run.standardError;
        EXPECT_NE(run.standardError.find("See '" + test.helpPointer + "'"), std::string::npos) << run.standardError;
    }
}

}  // namespace
}  // namespace tandrel::testing
