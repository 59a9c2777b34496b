#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "TandrelCLI/CLIContext.hpp"
#include "TandrelCLI/CLIError.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

class CLIContextResolution : public ::testing::Test {
protected:
    CLIContext resolve(const GlobalOptions& options, std::map<std::string, std::string> environment = {}) {
        return CLIContext::resolve(options, [environment](const char* name) -> std::optional<std::string> {
            const auto found = environment.find(name);
            return found == environment.end() ? std::nullopt : std::optional<std::string>(found->second);
        });
    }

    static void touch(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }

    fs::path supportRoot() const { return home_.path() / ".local/share"; }
    fs::path folder(const std::string& name) const {
        fs::create_directories(home_.path() / name);
        return home_.path() / name;
    }

    testing::TemporaryHome home_;
};

TEST_F(CLIContextResolution, DefaultsToTheVelloroFolderThenTheLegacyFolder) {
    CLIContext context = resolve({});
    EXPECT_EQ(context.supportDirectory, supportRoot() / "Velloro");
    EXPECT_EQ(context.databaseURL, supportRoot() / "Velloro" / "recorder.db");

    fs::create_directories(supportRoot() / "Tandrel");
    EXPECT_EQ(resolve({}).supportDirectory, supportRoot() / "Tandrel");

    fs::create_directories(supportRoot() / "Velloro");
    EXPECT_EQ(resolve({}).supportDirectory, supportRoot() / "Velloro");
    EXPECT_FALSE(fs::exists(supportRoot() / "Velloro" / "recorder.db"));
}

TEST_F(CLIContextResolution, FindsTheLegacyDatabaseOnlyWhenItIsAlone) {
    const fs::path support = folder("support");
    touch(support / "pemmora.db");
    EXPECT_EQ(resolve({.supportDir = support.string()}).databaseURL, support / "pemmora.db");
    touch(support / "recorder.db");
    EXPECT_EQ(resolve({.supportDir = support.string()}).databaseURL, support / "recorder.db");
}

TEST_F(CLIContextResolution, OptionsWinOverTheEnvironmentAndEmptyValuesAreUnset) {
    const fs::path x = folder("x");
    const fs::path y = folder("y");
    const std::map<std::string, std::string> environment{{"TANDREL_DB_PATH", (x / "env.db").string()},
                                                         {"TANDREL_SUPPORT_DIR", (x / "env-support").string()}};
    struct Case {
        GlobalOptions options;
        std::map<std::string, std::string> environment;
        fs::path supportDirectory;
        fs::path databaseURL;
    };
    const std::vector<Case> cases{
        {{.dbPath = (x / "a.db").string()}, environment, x, x / "a.db"},
        {{.dbPath = (x / "a.db").string(), .supportDir = y.string()}, environment, y, x / "a.db"},
        {{.dbPath = (x / "a.db").string(), .supportDir = ""}, {}, fs::current_path(), x / "a.db"},
        {{.supportDir = y.string()}, environment, y, y / "recorder.db"},
        {{.dbPath = "", .supportDir = y.string()}, environment, y, y / "recorder.db"},
        {{.dbPath = ""}, environment, x / "env-support", x / "env.db"},
        {{}, {{"TANDREL_DB_PATH", (x / "env.db").string()}}, x, x / "env.db"},
        {{}, {{"TANDREL_DB_PATH", ""}, {"TANDREL_SUPPORT_DIR", y.string()}}, y, y / "recorder.db"},
        {{}, {{"TANDREL_DB_PATH", (x / "env.db").string()}, {"TANDREL_SUPPORT_DIR", ""}}, fs::current_path(), x / "env.db"},
        {{}, {{"TANDREL_SUPPORT_DIR", ""}}, supportRoot() / "Velloro", supportRoot() / "Velloro" / "recorder.db"},
        {{.dbPath = "relative/lib.db"}, {}, fs::current_path() / "relative", fs::current_path() / "relative/lib.db"},
        {{.dbPath = "~/lib.db"}, {}, fs::current_path() / "~", fs::current_path() / "~/lib.db"},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(index);
        const CLIContext context = resolve(cases[index].options, cases[index].environment);
        EXPECT_EQ(context.supportDirectory, cases[index].supportDirectory);
        EXPECT_EQ(context.databaseURL, cases[index].databaseURL);
    }
    EXPECT_FALSE(fs::exists(x / "env-support"));
}

TEST(CLIListLimit, RefusesLimitsBelowOneAndCapsWhatTheLibraryCannotBind) {
    EXPECT_EQ(validatedListLimit(1), 1);
    EXPECT_EQ(validatedListLimit(10), 10);
    EXPECT_EQ(validatedListLimit(std::int64_t{1} << 40), 2147483647);
    EXPECT_THROW(validatedListLimit(0), CLIError);
    EXPECT_THROW(validatedListLimit(-1), CLIError);
}

}  // namespace
}  // namespace tandrel
