#include "TandrelApp/LocalLLM/LocalLLMEngine.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/SystemClock.hpp"
#include "LocalLLMTestSupport.hpp"
#include "ModelTestSupport/TinyModels.hpp"
#include "TandrelApp/LocalLLM/LocalLLMError.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifactError.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifactStore.hpp"
#include "TandrelApp/ModelArtifacts/ModelHostingService.hpp"
#include "TandrelApp/ModelArtifacts/ModelStoreFiles.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::Started;
using testing::errorOf;
using testing::eventually;

std::string sha256OfFile(const fs::path& file) {
    struct stat status {};
    auto descriptor = model_store::openRegularFile(file, false, status);
    return model_store::sha256Hex(descriptor->get(), {});
}

// The real engine on tiny generated GGUF models.
class LocalLLMEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new testing::TemporaryDirectory();
        test::writeTinyLlamaModel(*folder / "chat.gguf");
        test::writeTinyLlamaModel(*folder / "other.gguf");
        test::writeTinyLlamaModel(*folder / "untemplated.gguf", "");
    }
    static void TearDownTestSuite() { delete folder; }

    static LocalLLMEngine::Request request(const fs::path& file, std::int64_t contextTokens = 256) {
        LocalLLMEngine::Request value;
        value.modelURL = file;
        value.contextTokens = contextTokens;
        value.system = "You write meeting notes.";
        value.user = "Summarise: we agreed to ship on Friday.";
        return value;
    }

    std::string reply(const LocalLLMEngine::Request& value) { return Started<std::string>(engine.generate(value)).value(); }
    std::exception_ptr failure(const LocalLLMEngine::Request& value) {
        return Started<std::string>(engine.generate(value)).error();
    }

    static inline testing::TemporaryDirectory* folder = nullptr;
    LocalLLMEngine engine{SystemClock::shared(), 2};
};

TEST_F(LocalLLMEngineTest, AnswersThroughTheChatTemplateAndKeepsTheModelForTheSameFileAndContext) {
    const std::string first = reply(request(*folder / "chat.gguf"));
    EXPECT_FALSE(first.empty());
    EXPECT_NE(first.front(), ' ');
    EXPECT_NE(first.back(), '\n');
    EXPECT_EQ(engine.loadCount(), 1u);
    // Seed 42 and a cleared conversation: the same request gives the same reply.
    EXPECT_EQ(reply(request(*folder / "chat.gguf")), first);
    EXPECT_EQ(engine.loadCount(), 1u);
    reply(request(*folder / "chat.gguf", 128));
    EXPECT_EQ(engine.loadCount(), 2u) << "another context size reloads";
    reply(request(*folder / "other.gguf", 128));
    EXPECT_EQ(engine.loadCount(), 3u) << "another file reloads";
}

TEST_F(LocalLLMEngineTest, RefusesFilesItCannotRunNamingOnlyTheFile) {
    struct Case {
        const char* name;
        fs::path file;
        std::int64_t contextTokens;
    };
    std::ofstream(*folder / "broken.gguf") << "GGUF but not really";
    const Case cases[] = {
        {"missing", *folder / "absent.gguf", 256},
        {"not a model", *folder / "broken.gguf", 256},
        {"no chat template", *folder / "untemplated.gguf", 256},
        {"context out of range", *folder / "chat.gguf", 0},
        {"context beyond 32 bits", *folder / "chat.gguf", std::int64_t{1} << 33},
    };
    for (const Case& each : cases) {
        const auto error = errorOf<LocalLLMError>(failure(request(each.file, each.contextTokens)));
        ASSERT_TRUE(error) << each.name;
        EXPECT_EQ(error->errorCase(), LocalLLMError::Case::modelLoadFailed) << each.name;
        EXPECT_EQ(error->description(), "Failed to load local model at " + each.file.filename().string() + ".") << each.name;
    }
    // After failed loads the next request loads again.
    EXPECT_FALSE(reply(request(*folder / "chat.gguf")).empty());
}

TEST_F(LocalLLMEngineTest, APromptLongerThanTheContextGivesEmptyOutputAndKeepsTheModel) {
    reply(request(*folder / "chat.gguf", 64));
    LocalLLMEngine::Request longPrompt = request(*folder / "chat.gguf", 64);
    longPrompt.user = std::string(2000, 'a');
    const auto error = errorOf<LocalLLMError>(failure(longPrompt));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), LocalLLMError::Case::emptyOutput);
    EXPECT_EQ(error->description(), "The local model returned no output.");
    EXPECT_FALSE(reply(request(*folder / "chat.gguf", 64)).empty());
    EXPECT_EQ(engine.loadCount(), 1u);
}

TEST_F(LocalLLMEngineTest, ABrowserModelWhoseFileChangedSinceItsDownloadIsRefused) {
    const fs::path file = *folder / "downloaded.gguf";
    fs::copy_file(*folder / "chat.gguf", file, fs::copy_options::overwrite_existing);
    LocalLLMEngine::Request value = request(file);
    value.recordedSHA256 = sha256OfFile(file);
    EXPECT_FALSE(reply(value).empty());

    // A load after the bytes changed (another context forces one) refuses the file.
    {
        std::fstream patch(file, std::ios::in | std::ios::out | std::ios::binary);
        patch.seekp(4096);
        patch.put('\x7f');
    }
    value.contextTokens = 128;
    const auto error = errorOf<LocalLLMError>(failure(value));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), LocalLLMError::Case::modelFileChanged);
    EXPECT_EQ(error->description(),
              "The local model file downloaded.gguf changed on disk after it was downloaded, so it was not loaded. "
              "Delete it and download it again in Settings \u2192 Models.");
}

TEST_F(LocalLLMEngineTest, APinnedModelIsVerifiedAndMustBeTheFileTheRequestNames) {
    ModelHostingService::setBaseAddress("https://huggingface.co");
    const fs::path cache = *folder / "llm-pinned";
    fs::remove_all(cache);
    AuthenticatedModelArtifact artifact;
    artifact.id = "pinned";
    artifact.repository = "owner/pinned-GGUF";
    artifact.commit = "0123456789abcdef0123456789abcdef01234567";
    artifact.filename = "pinned.gguf";
    artifact.byteCount = static_cast<std::int64_t>(fs::file_size(*folder / "chat.gguf"));
    artifact.sha256 = sha256OfFile(*folder / "chat.gguf");
    fs::create_directories(cache);
    fs::copy_file(*folder / "chat.gguf", cache / "download.part");
    const fs::path verified = AuthenticatedModelArtifactStore::installDownloadedFile(cache / "download.part", artifact, cache);

    LocalLLMEngine::Request pinned = request(verified);
    pinned.authenticatedArtifact = artifact;
    pinned.artifactCacheDirectory = cache;
    EXPECT_FALSE(reply(pinned).empty());
    EXPECT_EQ(engine.loadCount(), 1u);

    struct Case {
        const char* name;
        fs::path modelURL;
        bool withArtifact;
        bool withDirectory;
    };
    const Case cases[] = {
        {"verified copy elsewhere", *folder / "chat.gguf", true, true},
        {"artifact without cache directory", verified, true, false},
        {"cache directory without artifact", verified, false, true},
    };
    for (const Case& each : cases) {
        LocalLLMEngine::Request value = request(each.modelURL, 128);
        if (each.withArtifact) {
            value.authenticatedArtifact = artifact;
        }
        if (each.withDirectory) {
            value.artifactCacheDirectory = cache;
        }
        const auto error = errorOf<LocalLLMError>(failure(value));
        ASSERT_TRUE(error) << each.name;
        EXPECT_EQ(error->description(), "Failed to load local model at " + each.modelURL.filename().string() + ".")
            << each.name;
    }
    // The loaded model stayed: the pinned request reuses it.
    EXPECT_FALSE(reply(pinned).empty());
    EXPECT_EQ(engine.loadCount(), 1u);

    // A verified copy that changed is refused by the store, before anything is dropped.
    {
        std::fstream patch(verified, std::ios::in | std::ios::out | std::ios::binary);
        patch.seekp(4096);
        patch.put('\x7f');
    }
    pinned.contextTokens = 128;
    const auto refused = errorOf<AuthenticatedModelArtifactError>(failure(pinned));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->errorCase(), AuthenticatedModelArtifactError::Case::wrongHash);
}

// A model that replies only when the test lets it, or when stopped.
class HeldModel final : public LocalLLMEngine::LoadedModel {
public:
    struct Control {
        std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        std::string answer = "  The notes.\n";
        std::atomic<int> replies{0};
        std::atomic<int> clears{0};
        std::vector<std::pair<std::string, std::string>> turns;
        void release() {
            std::lock_guard lock(mutex);
            released = true;
            changed.notify_all();
        }
    };
    explicit HeldModel(std::shared_ptr<Control> control) : control_(std::move(control)) {}
    std::string reply(const std::string& system, const std::string& user, std::stop_token stop) override {
        std::unique_lock lock(control_->mutex);
        control_->turns.emplace_back(system, user);
        std::stop_callback wake(stop, [&] { control_->changed.notify_all(); });
        control_->changed.wait(lock, [&] { return control_->released || stop.stop_requested(); });
        if (stop.stop_requested()) {
            throw CancellationError();
        }
        ++control_->replies;
        return control_->answer;
    }
    void clearConversation() override { ++control_->clears; }

private:
    std::shared_ptr<Control> control_;
};

class LocalLLMEngineGateTest : public ::testing::Test {
protected:
    LocalLLMEngine::Request request(std::string user = "Summarise.") {
        LocalLLMEngine::Request value;
        value.modelURL = "/models/held.gguf";
        value.contextTokens = 4096;
        value.system = "Be brief.";
        value.user = std::move(user);
        return value;
    }

    std::shared_ptr<HeldModel::Control> control = std::make_shared<HeldModel::Control>();
    ManualClock clock;
    LocalLLMEngine engine{clock, 1, [control = control](const fs::path&, int, int) {
                              return std::make_unique<HeldModel>(control);
                          }};
};

TEST_F(LocalLLMEngineGateTest, ASecondRequestWaitsForTheFirstAndGetsItsOwnReply) {
    Started<std::string> first(engine.generate(request("first")));
    ASSERT_TRUE(eventually([&] { return engine.isGenerating(); }));
    Started<std::string> second(engine.generate(request("second")));
    ASSERT_TRUE(eventually([&] { return engine.waitingRequests() == 1; }));
    EXPECT_FALSE(second.waitFor(std::chrono::milliseconds(20)));
    {
        std::lock_guard lock(control->mutex);
        EXPECT_EQ(control->turns.size(), 1u) << "only one generation runs";
    }
    control->release();
    EXPECT_EQ(first.value(), "The notes.");
    EXPECT_EQ(second.value(), "The notes.");
    std::lock_guard lock(control->mutex);
    ASSERT_EQ(control->turns.size(), 2u);
    EXPECT_EQ(control->turns[0], std::make_pair(std::string("Be brief."), std::string("first")));
    EXPECT_EQ(control->turns[1].second, "second");
    EXPECT_EQ(control->clears.load(), 2) << "the conversation is cleared after each generation";
    EXPECT_EQ(engine.loadCount(), 1u);
}

TEST_F(LocalLLMEngineGateTest, AWaitBeyondNinetySecondsFailsWithTheQueueDepth) {
    Started<std::string> holder(engine.generate(request()));
    ASSERT_TRUE(eventually([&] { return engine.isGenerating(); }));
    Started<std::string> second(engine.generate(request()));
    ASSERT_TRUE(eventually([&] { return engine.waitingRequests() == 1; }));
    Started<std::string> third(engine.generate(request()));
    ASSERT_TRUE(eventually([&] { return engine.waitingRequests() == 2; }));

    clock.advance(std::chrono::seconds(89));
    EXPECT_FALSE(second.waitFor(std::chrono::milliseconds(20)));
    clock.advance(std::chrono::seconds(1));
    const auto secondError = errorOf<Qwen3InferenceGate::TimedOutError>(second.error());
    const auto thirdError = errorOf<Qwen3InferenceGate::TimedOutError>(third.error());
    ASSERT_TRUE(secondError && thirdError);
    EXPECT_EQ(secondError->waited(), std::chrono::seconds(90));
    EXPECT_EQ(secondError->queueDepth(), 1u);
    EXPECT_EQ(thirdError->queueDepth(), 2u);
    EXPECT_THAT(thirdError->description(), HasSubstr("(queue depth 2)"));

    control->release();
    EXPECT_EQ(holder.value(), "The notes.");
    EXPECT_EQ(control->replies.load(), 1) << "the timed-out requests never generated";
}

TEST_F(LocalLLMEngineGateTest, ACancelledGenerationStopsPromptlyAndFreesTheGate) {
    Started<std::string> running(engine.generate(request()));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(control->mutex);
        return !control->turns.empty();
    }));
    const auto cancelledAt = std::chrono::steady_clock::now();
    running.cancel();
    ASSERT_TRUE(running.waitFor(std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, std::chrono::milliseconds(100));
    EXPECT_TRUE(errorOf<CancellationError>(running.error()));
    EXPECT_EQ(control->clears.load(), 1);

    control->release();
    EXPECT_EQ(Started<std::string>(engine.generate(request())).value(), "The notes.");
}

TEST_F(LocalLLMEngineGateTest, AReplyOfOnlyWhiteSpaceIsEmptyOutputAndTheModelStaysLoaded) {
    control->answer = " \n\t \n";
    control->release();
    const auto error = errorOf<LocalLLMError>(Started<std::string>(engine.generate(request())).error());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->errorCase(), LocalLLMError::Case::emptyOutput);
    control->answer = "Done.";
    EXPECT_EQ(Started<std::string>(engine.generate(request())).value(), "Done.");
    EXPECT_EQ(engine.loadCount(), 1u);
}

TEST(LocalLLMEnvironmentTest, TheOverrideIsTrimmedExpandedAndStandardised) {
    const fs::path home = AppPaths::homeDirectoryURL();
    const fs::path working = fs::current_path();
    struct Case {
        std::optional<std::string> value;
        std::optional<fs::path> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"   \n", std::nullopt},
        {"  /models/a/../b.gguf \n", fs::path("/models/b.gguf")},
        {"~/models/x.gguf", (home / "models/x.gguf").lexically_normal()},
        {"models/./y.gguf", (working / "models/y.gguf").lexically_normal()},
    };
    for (const Case& each : cases) {
        std::map<std::string, std::string> environment{{"HOME", home.string()}};
        if (each.value) {
            environment[LocalLLMEnvironment::variable] = *each.value;
        }
        EXPECT_EQ(LocalLLMEnvironment::overrideURL(environment), each.expected) << each.value.value_or("(unset)");
    }
}

}  // namespace
}  // namespace tandrel
