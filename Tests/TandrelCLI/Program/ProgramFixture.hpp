#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TandrelCLI/Support/CLIProcess.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel::testing {

// Runs the built program in a private home: no sound server, no X display, the test's own
// session bus, and a library file that a test creates when it needs one.
class ProgramTest : public ::testing::Test {
protected:
    std::map<std::string, std::string> environment() const {
        std::map<std::string, std::string> variables{
            {"HOME", home_.path().string()},
            {"XDG_DATA_HOME", (home_ / ".local/share").string()},
            {"XDG_CACHE_HOME", (home_ / ".cache").string()},
            {"PATH", "/usr/bin:/bin"},
            {"LANG", "C.UTF-8"},
            {"PULSE_SERVER", "unix:" + (home_ / "no-sound-server").string()},
        };
        if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
            variables["DBUS_SESSION_BUS_ADDRESS"] = bus;
        }
        return variables;
    }

    CLIRun cli(std::vector<std::string> arguments, std::string standardInput = {},
               const std::map<std::string, std::string>& extraEnvironment = {}) const {
        CLIInvocation invocation{std::move(arguments), environment(), std::move(standardInput), {}, {}};
        for (const auto& [name, value] : extraEnvironment) {
            invocation.environment[name] = value;
        }
        return runProgram(TANDREL_CLI_EXECUTABLE, invocation);
    }

    // A library command with --db-path naming the test's library file.
    CLIRun library(std::vector<std::string> arguments, std::string standardInput = {}) const {
        arguments.push_back("--db-path");
        arguments.push_back(databaseFile().string());
        return cli(std::move(arguments), std::move(standardInput));
    }

    std::filesystem::path databaseFile() const { return home_ / "recorder.db"; }

    // The envelope of a successful run, after checking the run's streams and status.
    static nlohmann::json envelope(const CLIRun& run) {
        EXPECT_EQ(run.exitStatus, 0) << run.standardError;
        EXPECT_EQ(run.standardError, "");
        nlohmann::json json = nlohmann::json::parse(run.standardOutput);
        EXPECT_EQ(json["ok"], true);
        return json;
    }

    // A failed run: nothing on standard output, one line on standard error.
    static void expectFailure(const CLIRun& run, const std::string& errorLine) {
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.standardOutput, "");
        EXPECT_EQ(run.standardError, errorLine + "\n");
    }

    TemporaryDirectory home_;
};

}  // namespace tandrel::testing
