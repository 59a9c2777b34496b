#include "ProgramFixture.hpp"

namespace tandrel::testing {
namespace {

using TestIsolationProgram = ProgramTest;

// A release build never runs under test isolation, which would move the library to a temporary
// folder; a development build (the one the tests use) follows the variable.
TEST_F(TestIsolationProgram, AReleaseBuildRefusesItAndADevelopmentBuildIsolates) {
    struct Case {
        const char* name;
        const char* program;
        std::map<std::string, std::string> environment;
        bool refused;
    };
    const Case cases[] = {
        {"release build, isolation requested", TANDREL_CLI_RELEASE_EXECUTABLE, {{"TANDREL_TEST_ISOLATION", "1"}}, true},
        {"release build, variable empty", TANDREL_CLI_RELEASE_EXECUTABLE, {{"TANDREL_TEST_ISOLATION", ""}}, false},
        {"release build, variable unset", TANDREL_CLI_RELEASE_EXECUTABLE, {}, false},
        {"development build, isolation requested", TANDREL_CLI_EXECUTABLE, {{"TANDREL_TEST_ISOLATION", "1"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLIInvocation invocation{{"info"}, environment(), {}, {}, {}};
        invocation.environment.insert(c.environment.begin(), c.environment.end());
        const CLIRun run = runProgram(c.program, invocation);
        if (c.refused) {
            expectFailure(run,
                          "Error: TANDREL_TEST_ISOLATION is set, but this is a release build of tandrel-cli: test "
                          "isolation would keep the library in a temporary folder and the keys in memory only, where "
                          "they are lost. Unset TANDREL_TEST_ISOLATION and start tandrel-cli again.");
            continue;
        }
        const nlohmann::json json = envelope(run);
        const std::string support = json["data"]["supportDirectory"];
        const bool isolated = c.environment.contains("TANDREL_TEST_ISOLATION") && !c.environment.at("TANDREL_TEST_ISOLATION").empty();
        EXPECT_EQ(support.find("/tandrel-test-isolation/") != std::string::npos, isolated) << support;
        if (!isolated) {
            EXPECT_EQ(support, (home_ / ".local/share/Velloro").string());
        }
    }
}

}  // namespace
}  // namespace tandrel::testing
