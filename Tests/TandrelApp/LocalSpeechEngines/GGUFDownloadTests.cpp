#include <gtest/gtest.h>

#include "Concurrency/CancellationError.hpp"
#include "DownloadTestSupport.hpp"
#include "ModelHostStandIn.hpp"
#include "TandrelApp/LocalSpeechEngines/DownloadError.hpp"
#include "TandrelApp/LocalSpeechEngines/GGUFDownload.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using testing::DownloadBench;
using testing::ModelHostStandIn;
using Reply = ModelHostStandIn::Reply;

struct GGUFDownload : ::testing::Test {
    ModelHostStandIn host;
    DownloadBench bench;
    int retries = 0;
    std::vector<std::string> installed;
    std::function<void(const std::filesystem::path&)> install = [this](const std::filesystem::path& file) {
        installed.push_back(testing::readText(file));
    };

    std::exception_ptr download(int count = 3, std::stop_token stop = {}) {
        return bench.run([&] {
            downloadGGUFWithRetry(host.url("/llm/model.gguf"), "model.gguf", std::nullopt, count, [this] { ++retries; }, {}, install,
                                  stop, bench.environment());
        });
    }
};

TEST_F(GGUFDownload, AnHTMLPageWithStatus200FailsTheMagicCheckAndIsRetried) {
    host.serve("/llm/model.gguf", {Reply::ok("<html>Sign in</html>"), Reply::ok("GGUF\x03rest")});
    EXPECT_FALSE(download());
    EXPECT_EQ(installed, (std::vector<std::string>{"GGUF\x03rest"}));
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(bench.clock.delays(), (std::vector<Clock::Duration>{1s}));
    EXPECT_EQ(bench.temporaryFileCount(), 0u);
}

TEST_F(GGUFDownload, EveryAttemptFailingGivesTheLastAttemptsErrorInsideRetriesExhausted) {
    struct Case {
        Reply reply;
        std::string lastError;
    };
    const std::vector<Case> cases{
        {Reply::withStatus(404), "Model download failed with HTTP 404"},
        {Reply::ok("GGU"), "Downloaded file is not a GGUF model"},
        {Reply::ok(""), "Downloaded file is not a GGUF model"},
    };
    for (const auto& test : cases) {
        host.serve("/llm/model.gguf", test.reply);
        retries = 0;
        const auto failure = download();
        EXPECT_EQ(testing::describeFailure(failure), "Failed to download model.gguf after retries: " + test.lastError);
        EXPECT_EQ(retries, 2);
        EXPECT_TRUE(installed.empty());
        EXPECT_EQ(bench.temporaryFileCount(), 0u);
    }
}

TEST_F(GGUFDownload, AnInstallThatThrowsIsRetriedAndItsTemporaryFileDeleted) {
    host.serve("/llm/model.gguf", Reply::ok("GGUFweights"));
    int calls = 0;
    install = [&](const std::filesystem::path&) {
        if (++calls == 1) {
            throw std::runtime_error("Model artifact checksum mismatch");
        }
    };
    EXPECT_FALSE(download());
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(bench.temporaryFileCount(), 0u);
}

TEST_F(GGUFDownload, ACancellationWhileInstallingFailsTheCallAfterInstallReturns) {
    host.serve("/llm/model.gguf", Reply::ok("GGUFweights"));
    std::stop_source stop;
    install = [&](const std::filesystem::path&) { stop.request_stop(); };
    EXPECT_THROW(std::rethrow_exception(download(3, stop.get_token())), CancellationError);
    EXPECT_EQ(bench.temporaryFileCount(), 0u);
}

TEST_F(GGUFDownload, ZeroAttemptsFailAtOnce) {
    EXPECT_EQ(testing::describeFailure(download(0)),
              "Failed to download model.gguf after retries: No download attempts were made");
}

}  // namespace
}  // namespace tandrel
