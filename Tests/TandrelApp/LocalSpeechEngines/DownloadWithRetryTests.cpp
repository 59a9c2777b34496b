#include <gtest/gtest.h>

#include "Concurrency/CancellationError.hpp"
#include "DownloadTestSupport.hpp"
#include "ModelHostStandIn.hpp"
#include "TandrelApp/LocalSpeechEngines/DownloadError.hpp"
#include "TandrelApp/LocalSpeechEngines/DownloadUtils.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using testing::DownloadBench;
using testing::ModelHostStandIn;
using Reply = ModelHostStandIn::Reply;

struct DownloadWithRetry : ::testing::Test {
    ModelHostStandIn host;
    DownloadBench bench;
    std::filesystem::path destination = bench.models / "model.bin";
    int retries = 0;

    std::exception_ptr download(int count = 3, std::stop_token stop = {},
                                std::optional<std::int64_t> pinnedSize = std::nullopt) {
        DownloadByteProgressCallbacks callbacks;
        callbacks.onRetry = [this] { ++retries; };
        return bench.run([&] {
            downloadWithRetry(host.url("/repo/model.bin?download=1"), destination, pinnedSize, count, callbacks, stop,
                              bench.environment());
        });
    }
};

TEST_F(DownloadWithRetry, ThreeNotFoundAnswersExhaustTheRetriesAfterOneAndTwoSeconds) {
    host.serve("/repo/model.bin", Reply::withStatus(404, "<html>Not Found</html>"));
    testing::StandardErrorCapture capture;
    const auto failure = download();
    const std::string log = capture.finish();
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const DownloadError& error) {
        EXPECT_EQ(error.errorCase(), DownloadError::Case::retriesExhausted);
        EXPECT_STREQ(error.what(), "Failed to download model.bin after retries: HTTP 404 downloading model.bin");
    }
    EXPECT_EQ(bench.clock.delays(), (std::vector<Clock::Duration>{1s, 2s}));
    EXPECT_EQ(retries, 2);
    EXPECT_EQ(host.requestCount("/repo/model.bin"), 3u);
    std::size_t notices = 0;
    for (auto at = log.find("[download] retry"); at != std::string::npos; at = log.find("[download] retry", at + 1)) {
        ++notices;
    }
    EXPECT_EQ(notices, 2u);
    EXPECT_FALSE(std::filesystem::exists(destination));
    EXPECT_EQ(bench.temporaryFileCount(), 0u);
}

TEST_F(DownloadWithRetry, AFailedAttemptIsRetriedUntilACompleteBodyReplacesTheDestination) {
    struct Case {
        const char* name;
        Reply first;
    };
    const std::vector<Case> cases{
        {"truncated body", Reply::ok(std::string(5000, 'x')).truncatedAfter(10)},
        {"server error", Reply::withStatus(503)},
        {"an HTML error page", Reply::withStatus(500, "<html>oops</html>")},
    };
    for (const auto& test : cases) {
        testing::writeText(destination, "previous");
        host.serve("/repo/model.bin", {test.first, Reply::ok("fresh weights").withoutLength()});
        retries = 0;
        const auto failure = download();
        EXPECT_FALSE(failure) << test.name << ": " << testing::describeFailure(failure);
        EXPECT_EQ(testing::readText(destination), "fresh weights") << test.name;
        EXPECT_EQ(retries, 1) << test.name;
        EXPECT_EQ(bench.temporaryFileCount(), 0u) << test.name;
    }
}

TEST_F(DownloadWithRetry, OnlyABodyOfThePinnedSizeIsKeptAndNoRefusalLeavesAFile) {
    struct Case {
        const char* name;
        Reply reply;
        bool kept;
    };
    const std::vector<Case> cases{
        {"the pinned size", Reply::ok(std::string(1000, 'x')), true},
        {"longer, announced", Reply::ok(std::string(5000, 'x')), false},
        {"longer, unannounced", Reply::ok(std::string(1 << 22, 'x')).withoutLength(), false},
        {"shorter, unannounced", Reply::ok(std::string(999, 'x')).withoutLength(), false},
        {"redirected to plain http", Reply::redirect(host.url("/elsewhere/model.bin")), false},
    };
    host.serve("/elsewhere/model.bin", Reply::ok(std::string(1000, 'x')));
    for (const auto& test : cases) {
        std::filesystem::remove(destination);
        host.serve("/repo/model.bin", test.reply);
        const auto failure = download(3, {}, 1000);
        EXPECT_EQ(!failure, test.kept) << test.name << ": " << testing::describeFailure(failure);
        EXPECT_EQ(std::filesystem::exists(destination), test.kept) << test.name;
        EXPECT_EQ(bench.temporaryFileCount(), 0u) << test.name;
    }
    EXPECT_EQ(host.requestCount("/elsewhere/model.bin"), 0u);
}

TEST_F(DownloadWithRetry, ZeroAttemptsFailAtOnceWithoutARequest) {
    host.serve("/repo/model.bin", Reply::ok("weights"));
    const auto failure = download(0);
    EXPECT_EQ(testing::describeFailure(failure),
              "Failed to download model.bin after retries: No download attempts were made");
    EXPECT_EQ(host.requestCount("/repo/model.bin"), 0u);
}

TEST_F(DownloadWithRetry, ACancelledDownloadLeavesNoTemporaryFileAndThePreviousDestination) {
    testing::writeText(destination, "previous");
    host.serve("/repo/model.bin", Reply::ok(std::string(1 << 20, 'x')).stalledAfter(100));
    std::stop_source stop;
    std::thread canceller([&] {
        host.waitUntilStalled();
        stop.request_stop();
    });
    const auto failure = download(3, stop.get_token());
    canceller.join();
    EXPECT_THROW(std::rethrow_exception(failure), CancellationError);
    EXPECT_EQ(retries, 0);
    EXPECT_EQ(testing::readText(destination), "previous");
    EXPECT_EQ(bench.temporaryFileCount(), 0u);
}

TEST_F(DownloadWithRetry, ACancellationDuringTheBackOffEndsTheCall) {
    host.serve("/repo/model.bin", Reply::withStatus(404));
    std::stop_source stop;
    DownloadByteProgressCallbacks callbacks;
    callbacks.onRetry = [&] {
        ++retries;
        stop.request_stop();
    };
    // No clock advance: the sleep can end only through the stop request.
    std::exception_ptr failure;
    try {
        downloadWithRetry(host.url("/repo/model.bin"), destination, std::nullopt, 3, callbacks, stop.get_token(),
                          bench.environment());
    } catch (...) {
        failure = std::current_exception();
    }
    EXPECT_THROW(std::rethrow_exception(failure), CancellationError);
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(host.requestCount("/repo/model.bin"), 1u);
}

TEST(DownloadNames, TheFileNameIsTheURLsLastPathComponent) {
    EXPECT_EQ(urlLastPathComponent("https://host/a/b/model.gguf?download=1"), "model.gguf");
    EXPECT_EQ(urlLastPathComponent("http://127.0.0.1:80/x.bin#part"), "x.bin");
    EXPECT_EQ(urlLastPathComponent("https://host/a/dir/"), "dir");
}

}  // namespace
}  // namespace tandrel
