// The dictation post-processor over the real llama.cpp runtime and a generated model that a
// grammar makes answer an exact text: prompt framing, output cleaning, rejection and reset, and
// the manager cached per configuration.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>
#include <utility>
#include <memory>
#include <optional>
#include <string>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/CancellationError.hpp"
#include "TandrelApp/ModelArtifacts/ArtifactTestSupport.hpp"
#include "ModelTestSupport/TinyModels.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifactError.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifactStore.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "TandrelApp/Transcripts/Qwen3PostProcessor.hpp"
#include "TandrelCore/Support/ScopedEnvironmentVariable.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// What the grammar makes the model write: a reasoning block, a label and a stray space, which the
// cleaner removes.
constexpr const char* answer = "We resort often, and we keep the notes short so that everyone can follow along later.";
constexpr const char* rawAnswerGrammar =
    R"(root ::= "<think>\n</think>\n\nOutput: We resort often, and we keep the notes short so that everyone can follow along later .")";

template <class T>
T await(Task<T> task)
{
    return testing::blockingWait(std::move(task), BackgroundPool::shared());
}

template <class E, class F>
E thrownBy(F&& work)
{
    try {
        work();
    } catch (const E& error) {
        return error;
    }
    throw std::runtime_error("the expected error was not thrown");
}

class Qwen3PostProcessorRuntimeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder = new testing::TemporaryDirectory();
        test::writeTinyLlamaModel(model());
    }
    static void TearDownTestSuite() { delete folder; }

    static fs::path model() { return *folder / "tiny.gguf"; }

    static Qwen3ChatSettings settings()
    {
        Qwen3ChatSettings chat;
        chat.threads = 1;
        chat.grammar = rawAnswerGrammar;
        return chat;
    }

    static std::shared_ptr<Qwen3PostProcessor> postProcessor(const fs::path& file, const std::string& prompt = "Fix it.")
    {
        return std::make_shared<Qwen3PostProcessor>(file, prompt, std::nullopt, std::nullopt, settings());
    }

    static inline testing::TemporaryDirectory* folder = nullptr;
};

TEST_F(Qwen3PostProcessorRuntimeTest, RewritesADictationThroughTheModelsTemplateAndCleansTheAnswer)
{
    testing::ScopedEnvironmentVariable verbose("TANDREL_DEBUG_POSTPROC_LOGS", "1");
    const auto processor = postProcessor(model());
    const std::shared_ptr<Qwen3PostProcessorManager> manager = await(processor->loadManager());
    const std::string dictation = "we resort often and we keep the notes short so everyone can follow along later";
    testing::StandardErrorCapture capture;
    const std::string rewritten = await(manager->process(dictation, std::string("Mail")));
    const std::string log = capture.finish();
    EXPECT_EQ(rewritten, answer);
    // The prompt is the framed input in the model's ChatML template, thinking suppressed.
    const std::string prompt = "<|im_start|>system\nFix it.<|im_end|>\n<|im_start|>user\n<APP-CONTEXT>\nMail\n</APP-CONTEXT>\n\n"
                               "<USER-INPUT>\n" + dictation + "\n</USER-INPUT><|im_end|>\n<|im_start|>assistant\n";
    EXPECT_THAT(log, HasSubstr("postprocessor_generation_completed"));
    EXPECT_THAT(log, HasSubstr("prompt_characters=" + std::to_string(prompt.size())));
    EXPECT_THAT(log, HasSubstr("cleaned_output_characters=" + std::to_string(std::string(answer).size())));
    EXPECT_FALSE(manager->inferenceGate().isProcessing());
}

TEST_F(Qwen3PostProcessorRuntimeTest, RejectsAnOutputFarLongerThanTheInputAndThenProcessesTheNextDictation)
{
    const auto processor = postProcessor(model());
    const std::shared_ptr<Qwen3PostProcessorManager> manager = await(processor->loadManager());
    // 86 characters of answer for 9 of input.
    const Qwen3PostProcessorError rejected =
        thrownBy<Qwen3PostProcessorError>([&] { await(manager->process("we resort", std::nullopt)); });
    EXPECT_EQ(rejected.errorCode(), Qwen3PostProcessorError::Code::outputRejected);
    EXPECT_STREQ(rejected.what(), "Qwen3 GGUF output was rejected by transcript safety checks");
    EXPECT_EQ(rejected.domain(), "Qwen3PostProcessor");
    EXPECT_FALSE(manager->inferenceGate().isProcessing());
    EXPECT_EQ(await(manager->process("we resort often and keep the notes short so everyone can follow", std::nullopt)),
              answer);
}

TEST_F(Qwen3PostProcessorRuntimeTest, KeepsTheManagerForAnUnchangedConfigurationAndDropsItWhenOnlyThePromptChanges)
{
    const auto processor = postProcessor(model(), "Fix it.");
    const auto first = await(processor->loadManager());
    EXPECT_EQ(await(processor->loadManager()), first);
    await(processor->reconfigure(model(), "Fix it.", std::nullopt, std::nullopt));
    EXPECT_EQ(await(processor->loadManager()), first);
    await(processor->reconfigure(model(), "Fix it, gently.", std::nullopt, std::nullopt));
    const auto second = await(processor->loadManager());
    EXPECT_NE(second, first);
    EXPECT_EQ(second->systemPrompt(), "Fix it, gently.");
    // After a shutdown the post-processor loads again.
    await(processor->shutdown());
    const auto third = await(processor->loadManager());
    EXPECT_NE(third, second);
}

TEST_F(Qwen3PostProcessorRuntimeTest, SharesOneLoadBetweenCallersThatArriveTogether)
{
    const auto processor = postProcessor(model());
    Task<std::shared_ptr<Qwen3PostProcessorManager>> one = processor->loadManager();
    Task<std::shared_ptr<Qwen3PostProcessorManager>> two = processor->loadManager();
    one.start(BackgroundPool::shared());
    two.start(BackgroundPool::shared());
    EXPECT_EQ(await(one), await(two));
}

TEST_F(Qwen3PostProcessorRuntimeTest, ReportsAMissingModelAndRetriesTheLoadOnTheNextCall)
{
    const fs::path later = *folder / "later.gguf";
    const auto processor = postProcessor(later);
    const Qwen3PostProcessorError missing = thrownBy<Qwen3PostProcessorError>([&] { await(processor->loadManager()); });
    EXPECT_EQ(missing.errorCode(), Qwen3PostProcessorError::Code::modelNotFound);
    EXPECT_EQ(std::string(missing.what()),
              "Post-processor model not found at " + later.string() + ". Download it from the Models tab.");
    fs::copy_file(model(), later);
    EXPECT_NE(await(processor->loadManager()), nullptr);
}

TEST_F(Qwen3PostProcessorRuntimeTest, UsesTheDevelopmentOverrideWithoutAuthenticatingAndFailsToOpenAFolder)
{
    testing::TemporaryDirectory overrides;
    fs::create_directories(overrides / "models" / "nested.GGUF");
    testing::ScopedEnvironmentVariable variable("TANDREL_QWEN3_POSTPROC_GGUF", (overrides / "models").string());
    // The only ".gguf" entry is a folder: it exists, so it is taken, and cannot be opened.
    ASSERT_EQ(Qwen3PostProcessorConfig::devOverrideURL(), overrides / "models" / "nested.GGUF");
    const AuthenticatedModelArtifact artifact{1, "x", "repo/x", std::string(40, 'a'), "x.gguf", 1, std::string(64, '0')};
    const auto processor = std::make_shared<Qwen3PostProcessor>(*folder / "absent.gguf", "Fix it.", artifact,
                                                                 *folder / "cache", settings());
    const Qwen3PostProcessorConfiguration configuration = await(processor->configuration());
    EXPECT_EQ(configuration.modelURL, overrides / "models" / "nested.GGUF");
    EXPECT_FALSE(configuration.artifact);
    EXPECT_FALSE(configuration.cacheDirectory);
    const Qwen3PostProcessorError unopened = thrownBy<Qwen3PostProcessorError>([&] { await(processor->loadManager()); });
    EXPECT_EQ(unopened.errorCode(), Qwen3PostProcessorError::Code::modelNotLoadable);
    EXPECT_EQ(std::string(unopened.what()), "Failed to load Qwen3 GGUF model at " + configuration.modelURL.string());
}

TEST_F(Qwen3PostProcessorRuntimeTest, LoadsOnlyTheVerifiedCopyOfAPinnedModel)
{
    std::ifstream in(model(), std::ios::binary);
    const std::string weights((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    AuthenticatedModelArtifact artifact{1, "tiny", "kestrune/tiny-gguf", testing::pinnedCommit, "tiny.gguf",
                                        static_cast<std::int64_t>(weights.size()), testing::sha256Of(weights)};
    const fs::path cache = *folder / "cache" / "postproc-tiny";
    const fs::path download = *folder / "download.gguf";
    fs::copy_file(model(), download, fs::copy_options::overwrite_existing);
    const fs::path installed = AuthenticatedModelArtifactStore::installDownloadedFile(download, artifact, cache);

    const auto pinned = std::make_shared<Qwen3PostProcessor>(installed, "Fix it.", artifact, cache, settings());
    EXPECT_EQ(await(await(pinned->loadManager())->process("we resort often and keep the notes short so everyone can follow",
                                                           std::nullopt)),
              answer);
    // A model path other than the verified copy is an incomplete install, even for the same bytes.
    const auto elsewhere = std::make_shared<Qwen3PostProcessor>(model(), "Fix it.", artifact, cache, settings());
    const auto incomplete = thrownBy<AuthenticatedModelArtifactError>([&] { await(elsewhere->loadManager()); });
    EXPECT_EQ(incomplete.errorCase(), AuthenticatedModelArtifactError::Case::incompleteInstall);
    // A tampered ready copy fails its check.
    std::ofstream(installed, std::ios::binary | std::ios::app) << "x";
    const auto tampered = std::make_shared<Qwen3PostProcessor>(installed, "Fix it.", artifact, cache, settings());
    EXPECT_THROW(await(tampered->loadManager()), AuthenticatedModelArtifactError);
}

// Installs a pinned model on another thread and holds the install (and the store's process lock)
// until released, so that a load of the same model waits in its authentication meanwhile.
class HeldInstall {
public:
    HeldInstall(const fs::path& download, const AuthenticatedModelArtifact& artifact, const fs::path& cache)
    {
        std::shared_future<void> released = letGo_.get_future().share();
        installer_ = std::thread([this, download, artifact, cache, released] {
            bool first = true;
            AuthenticatedModelArtifactStore::installDownloadedFile(download, artifact, cache, [&] {
                if (std::exchange(first, false)) {
                    holding_.set_value();
                    released.wait();
                }
            });
        });
        holding_.get_future().wait();
    }
    ~HeldInstall() { release(); }
    void release()
    {
        if (installer_.joinable()) {
            letGo_.set_value();
            installer_.join();
        }
    }

private:
    std::promise<void> holding_;
    std::promise<void> letGo_;
    std::thread installer_;
};

TEST_F(Qwen3PostProcessorRuntimeTest, ALoadOvertakenByAShutdownOrAReconfigurationNeverInstallsItsManager)
{
    std::ifstream in(model(), std::ios::binary);
    const std::string weights((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    AuthenticatedModelArtifact artifact{1, "tiny", "kestrune/tiny-gguf", testing::pinnedCommit, "tiny.gguf",
                                        static_cast<std::int64_t>(weights.size()), testing::sha256Of(weights)};
    for (const bool shutDown : {true, false}) {
        SCOPED_TRACE(shutDown ? "shutdown" : "reconfiguration");
        const fs::path cache = *folder / (shutDown ? "held-shutdown" : "held-reconfiguration");
        const fs::path ready = cache / ".authenticated" / testing::pinnedCommit / "tiny.gguf";
        const fs::path download = *folder / "held.gguf";
        fs::copy_file(model(), download, fs::copy_options::overwrite_existing);
        HeldInstall install(download, artifact, cache);
        const auto processor = std::make_shared<Qwen3PostProcessor>(ready, "Fix it.", artifact, cache, settings());
        Task<std::shared_ptr<Qwen3PostProcessorManager>> load = processor->loadManager();
        load.start(BackgroundPool::shared());
        while (await(processor->state()) != Qwen3PostProcessor::State::loading) {
            std::this_thread::yield();
        }
        if (shutDown) {
            await(processor->shutdown());
        } else {
            await(processor->reconfigure(ready, "Fix it, gently.", artifact, cache));
        }
        EXPECT_EQ(await(processor->state()), Qwen3PostProcessor::State::idle);
        install.release();
        if (shutDown) {
            EXPECT_THROW(await(load), CancellationError);
            EXPECT_EQ(await(processor->state()), Qwen3PostProcessor::State::idle);
            // The post-processor stays usable.
            EXPECT_NE(await(processor->loadManager()), nullptr);
        } else {
            // The caller gets a manager of the new configuration.
            EXPECT_EQ(await(load)->systemPrompt(), "Fix it, gently.");
        }
        EXPECT_EQ(await(processor->state()), Qwen3PostProcessor::State::loaded);
    }
}

}  // namespace
}  // namespace tandrel
