#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/SystemClock.hpp"
#include "Support/SummaryStandInsRun.hpp"
#include "TandrelApp/LocalLLM/LocalLLMError.hpp"
#include "TandrelApp/LocalLLM/LocalLLMRuntimeSelection.hpp"
#include "TandrelApp/Summaries/MeetingSummaryClient.hpp"
#include "TandrelApp/SummaryBackends/LocalLLMSummaryBackend.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;

// A loaded "model" that answers with what the test scripted for its file.
class ScriptedModel final : public LocalLLMEngine::LoadedModel {
public:
    ScriptedModel(std::string answer, std::shared_ptr<std::vector<std::string>> users) : answer_(std::move(answer)), users_(std::move(users)) {}
    std::string reply(const std::string&, const std::string& user, std::stop_token) override {
        users_->push_back(user);
        return answer_;
    }
    void clearConversation() override {}

private:
    std::string answer_;
    std::shared_ptr<std::vector<std::string>> users_;
};

class LocalLLMSummaryBackendTest : public ::testing::Test {
protected:
    LocalLLMSummaryBackendTest() { ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1); }
    ~LocalLLMSummaryBackendTest() override { ::unsetenv("XDG_CACHE_HOME"); }

    testing::TemporaryDirectory cache;
    ManualExecutor main;
    std::map<std::string, std::string> answers;  // by file name
    std::shared_ptr<std::vector<std::string>> loadedFiles = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::vector<std::string>> users = std::make_shared<std::vector<std::string>>();
    std::map<std::string, std::string> environment;
    // The real engine, on a loader that stands in for llama.cpp.
    LocalLLMEngine engine{SystemClock::shared(), 1, [this](const fs::path& file, int, int) {
                              loadedFiles->push_back(file.filename().string());
                              return std::make_unique<ScriptedModel>(answers[file.filename().string()], users);
                          }};

    static LocalLLMOption option(const std::string& id) {
        LocalLLMOption made;
        made.id = id;
        made.label = id;
        made.filename = id + ".gguf";
        made.contextTokens = 4096;
        made.approxRAMGB = 1;
        return made;
    }
    static void download(const LocalLLMOption& made, const std::string& bytes = "GGUF") {
        fs::create_directories(made.cacheDirectory());
        std::ofstream(made.modelURL()) << bytes;
    }

    LocalLLMSummaryBackend backend(std::vector<LocalLLMOption> options) {
        LocalLLMSummaryBackend::Machine machine;
        machine.availableOptions = [options] { return options; };
        machine.environment = [this] { return environment; };
        machine.physicalMemoryBytes = [] { return std::uint64_t(64) << 30; };
        machine.generate = [this](LocalLLMEngine::Request request) { return engine.generate(std::move(request)); };
        return LocalLLMSummaryBackend("local_llm", machine);
    }

    AppConfig configured(const std::string& id) {
        AppConfig config;
        config.localLLMModel = id;
        return config;
    }
};

TEST_F(LocalLLMSummaryBackendTest, AMissingConfiguredModelFallsBackToADownloadedOne) {
    const LocalLLMOption missing = option("configured");
    const LocalLLMOption small = option("small");
    download(small);
    answers["small.gguf"] = "  Notes from the small model.\n";
    const auto local = backend({missing, small});

    testing::StandardErrorCapture capture;
    const std::string notes = testing::runOnMain(
        main, local.summarize("We agreed.", "Planning", std::nullopt, std::nullopt, configured("configured"), {}, std::nullopt));
    const std::string logged = capture.finish();
    EXPECT_EQ(notes, "Notes from the small model.");
    EXPECT_EQ(*loadedFiles, std::vector<std::string>{"small.gguf"});
    EXPECT_NE(logged.find("local_llm_fallback_used"), std::string::npos);
    ASSERT_EQ(users->size(), 1u);
    EXPECT_EQ(users->front(), MeetingSummaryClient::summaryUserPrompt("We agreed.", "Planning", std::nullopt, std::nullopt, std::nullopt, false));
}

TEST_F(LocalLLMSummaryBackendTest, WithoutAUsableModelTheRuntimesErrorsReachTheCaller) {
    const LocalLLMOption configuredOption = option("configured");
    struct Case {
        const char* what;
        std::string configuredID;
        LocalLLMRuntimeError::Case errorCase;
        std::size_t attempts;
    };
    const Case cases[] = {
        {"an id of no entry and nothing downloaded", "unknown", LocalLLMRuntimeError::Case::noModelDownloaded, 0},
        {"the configured model, not downloaded", "configured", LocalLLMRuntimeError::Case::allCandidatesFailed, 1},
    };
    for (const Case& c : cases) {
        const auto local = backend({configuredOption});
        try {
            testing::runOnMain(main, local.summarize("t", "m", std::nullopt, std::nullopt, configured(c.configuredID), {}, std::nullopt));
            ADD_FAILURE() << c.what << ": did not fail";
        } catch (const LocalLLMRuntimeError& error) {
            EXPECT_EQ(error.errorCase(), c.errorCase) << c.what;
            ASSERT_EQ(error.failures().size(), c.attempts) << c.what;
            if (c.attempts == 1) {
                EXPECT_EQ(error.failures().front().reason.kind, LocalLLMFailureReason::Kind::missingFile);
            }
        }
    }
}

TEST_F(LocalLLMSummaryBackendTest, EmptyOutputMovesOnAndTheOverrideAndChatModelComeFirst) {
    const LocalLLMOption quiet = option("quiet");
    const LocalLLMOption other = option("other");
    download(quiet, "G");
    download(other, "GGUF-larger");
    answers["quiet.gguf"] = " \n ";
    answers["other.gguf"] = "Answer of other";
    const auto local = backend({quiet, other});
    EXPECT_EQ(testing::runOnMain(main, local.sendChat("s", "u", configured("quiet"), std::nullopt)), "Answer of other")
        << "a model with only white space fails its candidate";

    loadedFiles->clear();
    answers["override.gguf"] = "From the override";
    const fs::path overrideFile = cache / "override.gguf";
    std::ofstream(overrideFile) << "GGUF";
    environment["TANDREL_LOCAL_LLM_GGUF"] = " " + overrideFile.string() + " ";
    EXPECT_EQ(testing::runOnMain(main, local.sendChat("s", "u", configured("quiet"), std::nullopt)), "From the override");
    environment.clear();

    loadedFiles->clear();
    EXPECT_EQ(testing::runOnMain(main, local.sendChat("s", "u", configured("quiet"), std::string("  other "))), "Answer of other");
    EXPECT_EQ(loadedFiles->front(), "other.gguf") << "the override is planned as the configured model";
}

TEST_F(LocalLLMSummaryBackendTest, TitlesAreStrippedOfQuotesAndFailuresGiveNone) {
    const LocalLLMOption model = option("titles");
    download(model);
    const auto local = backend({model});
    struct Case {
        std::string answer;
        std::optional<std::string> title;
    };
    const Case cases[] = {{"\"Roadmap Review\"\n", "Roadmap Review"}, {"\" \"\n\"", std::nullopt}};
    for (const Case& c : cases) {
        answers["titles.gguf"] = c.answer;
        LocalLLMEngine fresh{SystemClock::shared(), 1, [&](const fs::path&, int, int) { return std::make_unique<ScriptedModel>(c.answer, users); }};
        LocalLLMSummaryBackend::Machine machine;
        machine.availableOptions = [model] { return std::vector<LocalLLMOption>{model}; };
        machine.environment = [] { return std::map<std::string, std::string>{}; };
        machine.physicalMemoryBytes = [] { return std::uint64_t(64) << 30; };
        machine.generate = [&fresh](LocalLLMEngine::Request request) { return fresh.generate(std::move(request)); };
        EXPECT_EQ(testing::runOnMain(main, LocalLLMSummaryBackend("local_llm", machine).generateTitle("t", configured("titles"))), c.title);
    }
    testing::StandardErrorCapture capture;
    EXPECT_FALSE(testing::runOnMain(main, backend({}).generateTitle("t", configured("none"))));
    EXPECT_NE(capture.finish().find("local_title_generation_failed"), std::string::npos);
}

}  // namespace
}  // namespace tandrel
