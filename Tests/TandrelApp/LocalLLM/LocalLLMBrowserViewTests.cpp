#include "TandrelApp/LocalLLM/LocalLLMBrowserView.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "ModelHostStandIn.hpp"
#include "TandrelApp/LocalSpeechEngines/DownloadTestSupport.hpp"
#include "TandrelApp/ModelArtifacts/ModelHostingService.hpp"
#include "TandrelApp/TemporaryArtifacts/SHA256Digest.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Reply = testing::ModelHostStandIn::Reply;
using Row = LocalLLMVariantRow;
using D = LocalLLMDiscovery;

constexpr std::uint64_t GiB = 1024ull * 1024 * 1024;

// A host that answers when the test says so, and remembers what it was asked.
class ScriptedClient final : public LocalLLMDiscoveryClient {
public:
    std::vector<std::string> queries;
    std::vector<std::string> listings;
    std::map<std::string, std::vector<D::RepoFile>> files;
    std::optional<std::string> failSearchWith;

    Task<std::vector<D::ModelSummary>> searchModels(std::string query) override {
        queries.push_back(query);
        if (failSearchWith) {
            throw Error("test", 1, *failSearchWith);
        }
        co_return std::vector<D::ModelSummary>{{"owner/" + (query.empty() ? std::string("top") : query), 1, 0, {}, {}}};
    }
    Task<std::vector<D::RepoFile>> listFiles(std::string repoID) override {
        listings.push_back(repoID);
        co_return files[repoID];
    }
};

D::Variant variant(std::string repo, std::string file, std::int64_t size) {
    const auto quant = D::quantToken(file);
    return {std::move(repo), std::move(file), size, quant, std::nullopt};
}

class LocalLLMBrowserTest : public ::testing::Test {
protected:
    LocalLLMBrowserTest() {
        ::setenv("XDG_CACHE_HOME", bench.scratch.path().c_str(), 1);
        ModelHostingService::setBaseAddress(host.baseURL());
        environment.mainExecutor = &main;
        environment.clock = &debounceClock;
        environment.downloadCenter = ModelDownloadCenter::make(main, centerClock);
        environment.download = bench.environment();
        environment.physicalMemoryBytes = 16 * GiB;
        browser = LocalLLMBrowserView::make([&] { ++closed; }, client, environment);
    }
    ~LocalLLMBrowserTest() override {
        ModelHostingService::setBaseAddress("https://huggingface.co");
        ::unsetenv("XDG_CACHE_HOME");
    }

    // Pumps the main executor, letting download back-offs elapse, until `done` holds.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            if (!main.runOne()) {
                if (bench.clock.inner.pendingTimerCount() > 0) {
                    bench.clock.inner.advance(bench.clock.delays().back());
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        main.runUntilIdle();
        return true;
    }

    fs::path modelFolder(const std::string& id) { return LocalLLMOption::modelsRoot() / ("llm-" + id); }

    testing::DownloadBench bench;
    testing::ModelHostStandIn host;
    ManualExecutor main;
    ManualClock debounceClock;
    ManualClock centerClock;
    std::shared_ptr<ScriptedClient> client = std::make_shared<ScriptedClient>();
    LocalLLMBrowserView::Environment environment;
    std::shared_ptr<LocalLLMBrowserView> browser;
    int closed = 0;
};

TEST_F(LocalLLMBrowserTest, OpeningSearchesAtOnceAndTypingIsDebouncedToTheLastQuery) {
    browser->appear();
    main.runUntilIdle();
    EXPECT_THAT(client->queries, ElementsAre(""));
    EXPECT_FALSE(browser->isSearching());
    ASSERT_EQ(browser->results().size(), 1u);

    browser->setQuery("q");
    main.runUntilIdle();
    debounceClock.advance(std::chrono::milliseconds(200));
    main.runUntilIdle();
    browser->setQuery("qw");
    main.runUntilIdle();
    debounceClock.advance(std::chrono::milliseconds(299));
    main.runUntilIdle();
    EXPECT_THAT(client->queries, ElementsAre("")) << "nothing before 0.3 s of quiet";
    debounceClock.advance(std::chrono::milliseconds(1));
    main.runUntilIdle();
    EXPECT_THAT(client->queries, ElementsAre("", "qw")) << "the superseded keystroke never searched";
    EXPECT_EQ(browser->results()[0].id, "owner/qw");

    browser->setQuery("qw");
    main.runUntilIdle();
    debounceClock.advance(std::chrono::seconds(1));
    main.runUntilIdle();
    EXPECT_EQ(client->queries.size(), 2u) << "an unchanged text starts nothing";
}

TEST_F(LocalLLMBrowserTest, AFailedSearchKeepsTheResultsAndRetrySearchesAtOnce) {
    browser->appear();
    main.runUntilIdle();
    client->failSearchWith = "Hugging Face returned HTTP 503.";
    browser->runSearch(false);
    main.runUntilIdle();
    EXPECT_EQ(browser->searchError(), "Hugging Face returned HTTP 503.");
    EXPECT_EQ(browser->results().size(), 1u);
    client->failSearchWith.reset();
    browser->runSearch(false);
    main.runUntilIdle();
    EXPECT_FALSE(browser->searchError());
    EXPECT_EQ(client->queries.size(), 3u);
}

TEST_F(LocalLLMBrowserTest, ASupersededListingIsNeverShown) {
    client->files["owner/a"] = {{"a-Q4_K_M.gguf", 10, std::nullopt}};
    client->files["owner/b"] = {{"b-Q8_0.gguf", 20, std::nullopt}, {"b-mmproj-f16.gguf", 5, std::nullopt}};
    browser->select({"owner/a", 0, 0, {}, {}});
    browser->select({"owner/b", 0, 0, {}, {}});
    EXPECT_TRUE(browser->isLoadingVariants());
    main.runUntilIdle();
    ASSERT_EQ(browser->variants().size(), 1u);
    EXPECT_EQ(browser->variants()[0].filename, "b-Q8_0.gguf");
    EXPECT_FALSE(browser->isLoadingVariants());
}

TEST_F(LocalLLMBrowserTest, RowsFollowTheInstalledDownloadingAndFitRules) {
    const D::Variant recommended = variant("owner/Model-GGUF", "model-Q4_K_M.gguf", 4'683'073'184);
    const D::Variant plain = variant("owner/Model-GGUF", "model.gguf", 15'569'256'448);
    const D::Variant builtIn = variant("UNSLOTH/Llama-3.2-3B-Instruct-GGUF", "Llama-3.2-3B-Instruct-Q4_K_M.gguf", 2'000'000'000);

    Row row = browser->variantRow(recommended);
    EXPECT_EQ(row.installID, "hf-owner-model-gguf-q4-k-m");
    EXPECT_EQ(row.token, "Q4_K_M");
    EXPECT_TRUE(row.recommended);
    EXPECT_EQ(row.sizeLabel, "4.68 GB");
    EXPECT_EQ(row.fit, LocalLLMOption::MemoryFit::comfortable);
    EXPECT_FALSE(row.fitBadge);
    EXPECT_EQ(row.action, Row::Action::download);

    // A 14.5 GiB file on 16 GiB: "Too large".
    row = browser->variantRow(plain);
    EXPECT_EQ(row.token, "GGUF");
    EXPECT_FALSE(row.recommended);
    EXPECT_EQ(row.fitBadge, "Too large");
    EXPECT_EQ(LocalLLMBrowserView::fitBadge(LocalLLMOption::MemoryFit::tight), "Tight fit");

    EXPECT_EQ(browser->variantRow(builtIn).installID, "llama32-3b-instruct");
    // Its pinned revision is not recorded in this build: it is refused with the reason.
    browser->startDownload(builtIn);
    EXPECT_THAT(browser->variantRow(builtIn).errorLine.value_or(""), HasSubstr("Llama 3.2 3B Instruct cannot be downloaded"));
    EXPECT_FALSE(browser->hasDownloadAttempt("llama32-3b-instruct"));
    EXPECT_EQ(LocalLLMBrowserView::pageAddress("owner/Model-GGUF"), host.baseURL() + "/owner/Model-GGUF");
}

TEST_F(LocalLLMBrowserTest, ADownloadInstallsTheModelWithItsSidecarAndRecordedDigest) {
    const std::string body = "GGUF" + std::string(3000, 'w');
    host.serve("/owner/Model-GGUF/resolve/main/model-Q4_K_M.gguf", Reply::ok(body));
    int libraryChanges = 0;
    const auto observer = LocalLLMOption::Snapshot::addLibraryObserver([&] { ++libraryChanges; });
    const D::Variant file = variant("owner/Model-GGUF", "model-Q4_K_M.gguf", static_cast<std::int64_t>(body.size()));
    browser->startDownload(file);
    browser->confirmUnverifiedDownload();
    EXPECT_EQ(browser->variantRow(file).action, Row::Action::progress);
    EXPECT_EQ(browser->variantRow(file).statusText, "Checking model files...");
    ASSERT_TRUE(pumpUntil([&] { return !browser->hasDownloadAttempt("hf-owner-model-gguf-q4-k-m"); }));
    LocalLLMOption::Snapshot::removeLibraryObserver(observer);

    EXPECT_EQ(browser->variantRow(file).action, Row::Action::installed);
    EXPECT_TRUE(browser->downloadErrors().empty());
    EXPECT_EQ(libraryChanges, 1);
    const auto installed = LocalLLMOption::installedOptions(LocalLLMOption::modelsRoot());
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0].label, "Model");
    EXPECT_EQ(installed[0].approxRAMGB, 0.8);
    SHA256Digest digest;
    digest.update(body);
    EXPECT_EQ(installed[0].recordedSHA256, digest.finishHex());
    EXPECT_EQ(bench.temporaryFileCount(), 0u);
    ASSERT_FALSE(environment.downloadCenter->items().empty());
}

TEST_F(LocalLLMBrowserTest, ThreeFailedTriesBackOffOneAndTwoSecondsThenShowTheReason) {
    host.serve("/owner/Model-GGUF/resolve/main/model-Q4_K_M.gguf", Reply::withStatus(404));
    const D::Variant file = variant("owner/Model-GGUF", "model-Q4_K_M.gguf", 100);
    testing::StandardErrorCapture capture;
    std::vector<std::string> statuses;
    browser->onChange = [&] {
        auto found = browser->downloadPreparation().find("hf-owner-model-gguf-q4-k-m");
        if (found != browser->downloadPreparation().end() && found->second.status &&
            (statuses.empty() || statuses.back() != *found->second.status)) {
            statuses.push_back(*found->second.status);
        }
    };
    browser->startDownload(file);
    browser->confirmUnverifiedDownload();
    ASSERT_TRUE(pumpUntil([&] { return !browser->hasDownloadAttempt("hf-owner-model-gguf-q4-k-m"); }));
    EXPECT_THAT(capture.finish(), HasSubstr("model_browser_download_failed"));
    EXPECT_EQ(host.requestCount("/owner/Model-GGUF/resolve/main/model-Q4_K_M.gguf"), 3u);
    EXPECT_THAT(bench.clock.delays(), ElementsAre(std::chrono::seconds(1), std::chrono::seconds(2)));
    EXPECT_THAT(statuses, ElementsAre("Checking model files...", "Retrying local model download..."));
    EXPECT_EQ(browser->downloadErrors().at("hf-owner-model-gguf-q4-k-m"),
              "Failed to download model-Q4_K_M.gguf after retries: Model download failed with HTTP 404");
    EXPECT_EQ(browser->variantRow(file).errorLine, browser->downloadErrors().at("hf-owner-model-gguf-q4-k-m"));
    EXPECT_EQ(browser->variantRow(file).action, Row::Action::download);
}

TEST_F(LocalLLMBrowserTest, ACancelledDownloadLeavesNothingBehind) {
    host.serve("/owner/Model-GGUF/resolve/main/model-Q4_K_M.gguf", Reply::ok("GGUF" + std::string(100'000, 'x')).stalledAfter(4096));
    const D::Variant file = variant("owner/Model-GGUF", "model-Q4_K_M.gguf", 100'004);
    browser->startDownload(file);
    browser->confirmUnverifiedDownload();
    ASSERT_TRUE(pumpUntil([&] { return bench.temporaryFileCount() == 1; }));
    host.waitUntilStalled();
    browser->cancelDownload("hf-owner-model-gguf-q4-k-m");
    EXPECT_EQ(browser->variantRow(file).action, Row::Action::download);
    // The ticket ends as cancelled: its row leaves the download center.
    ASSERT_TRUE(pumpUntil([&] { return environment.downloadCenter->items().empty(); }));
    EXPECT_EQ(bench.temporaryFileCount(), 0u);
    EXPECT_TRUE(fs::is_empty(modelFolder("hf-owner-model-gguf-q4-k-m")));
    EXPECT_TRUE(browser->downloadErrors().empty());
    EXPECT_TRUE(LocalLLMOption::installedOptions(LocalLLMOption::modelsRoot()).empty());
}

TEST_F(LocalLLMBrowserTest, AListedNameThatIsNoPlainFileNameIsRefusedBeforeAnyDownload) {
    host.serve("/owner/Model-GGUF/resolve/main/../x.gguf", Reply::ok("GGUF"));
    const D::Variant file = variant("owner/Model-GGUF", "../x.gguf", 4);
    testing::StandardErrorCapture capture;
    browser->startDownload(file);
    main.runUntilIdle();
    EXPECT_THAT(capture.finish(), HasSubstr("model_browser_download_refused"));
    EXPECT_THAT(browser->variantRow(file).errorLine.value_or(""), HasSubstr("\"../x.gguf\" cannot be used"));
    EXPECT_TRUE(browser->downloading().empty());
    EXPECT_TRUE(environment.downloadCenter->items().empty());
    EXPECT_EQ(host.requestCount("/owner/Model-GGUF/resolve/main/../x.gguf"), 0u);
    EXPECT_FALSE(fs::exists(LocalLLMOption::modelsRoot()));
}

TEST_F(LocalLLMBrowserTest, AFileWithoutAListedDigestIsFetchedOnlyOnceTheUserConfirmsIt) {
    const std::string path = "/owner/Model-GGUF/resolve/main/model-Q4_K_M.gguf";
    host.serve(path, Reply::ok("GGUF" + std::string(96, 'w')));
    const D::Variant file = variant("owner/Model-GGUF", "model-Q4_K_M.gguf", 100);
    browser->startDownload(file);
    main.runUntilIdle();
    ASSERT_TRUE(browser->unverifiedDownload());
    EXPECT_EQ(browser->unverifiedDownload()->variant, file);
    EXPECT_EQ(browser->unverifiedDownload()->sizeLabel, D::sizeLabel(100));
    EXPECT_EQ(browser->unverifiedDownload()->source, host.url(path));
    EXPECT_FALSE(browser->hasDownloadAttempt("hf-owner-model-gguf-q4-k-m"));

    browser->declineUnverifiedDownload();
    main.runUntilIdle();
    EXPECT_FALSE(browser->unverifiedDownload());
    EXPECT_EQ(host.requestCount(path), 0u);
    EXPECT_FALSE(fs::exists(LocalLLMOption::modelsRoot()));

    browser->startDownload(file);
    browser->confirmUnverifiedDownload();
    EXPECT_FALSE(browser->unverifiedDownload());
    ASSERT_TRUE(pumpUntil([&] { return !browser->hasDownloadAttempt("hf-owner-model-gguf-q4-k-m"); }));
    EXPECT_EQ(browser->variantRow(file).action, Row::Action::installed);
    EXPECT_EQ(host.requestCount(path), 1u);
}

TEST_F(LocalLLMBrowserTest, AFileThatDoesNotMatchTheListedDigestIsNotInstalled) {
    host.serve("/owner/Model-GGUF/resolve/main/model-Q4_K_M.gguf", Reply::ok("GGUF other bytes"));
    D::Variant file = variant("owner/Model-GGUF", "model-Q4_K_M.gguf", 16);
    file.sha256 = std::string(64, '0');
    browser->startDownload(file);
    ASSERT_TRUE(pumpUntil([&] { return !browser->hasDownloadAttempt("hf-owner-model-gguf-q4-k-m"); }));
    EXPECT_THAT(browser->downloadErrors().at("hf-owner-model-gguf-q4-k-m"),
                HasSubstr("does not match the SHA-256 checksum the model host lists"));
    EXPECT_TRUE(LocalLLMOption::installedOptions(LocalLLMOption::modelsRoot()).empty());
    EXPECT_EQ(bench.temporaryFileCount(), 0u);
}

TEST_F(LocalLLMBrowserTest, TheColumnsShowTheFirstStatusThatHolds) {
    using Search = LocalLLMBrowserView::SearchStatus;
    using Files = LocalLLMBrowserView::FileArea;
    EXPECT_EQ(browser->searchStatus(), Search::noResults);
    browser->appear();
    main.runUntilIdle();
    EXPECT_EQ(browser->searchStatus(), Search::none);
    client->failSearchWith = "offline";
    browser->runSearch(false);
    main.runUntilIdle();
    EXPECT_EQ(browser->searchStatus(), Search::error);
    EXPECT_EQ(browser->results().size(), 1u) << "the earlier results stay listed under the error";

    client->files["owner/empty"] = {{"weights.bin", 10, std::nullopt}};
    browser->select({"owner/empty", 0, 0, {}, {}});
    EXPECT_EQ(browser->fileArea(), Files::loading);
    main.runUntilIdle();
    EXPECT_EQ(browser->fileArea(), Files::noLoadableFiles);
    client->files["owner/full"] = {{"m-Q4_K_M.gguf", 10, std::nullopt}};
    browser->select({"owner/full", 0, 0, {}, {}});
    main.runUntilIdle();
    EXPECT_EQ(browser->fileArea(), Files::files);

    const auto now = D::Date(std::chrono::hours(24 * 400));
    EXPECT_EQ(LocalLLMBrowserView::relativeTime(now - std::chrono::minutes(5), now), "5 min. ago");
    EXPECT_EQ(LocalLLMBrowserView::relativeTime(now - std::chrono::hours(72), now), "3 days ago");
    EXPECT_EQ(LocalLLMBrowserView::relativeTime(now - std::chrono::hours(24 * 380), now), "1 yr. ago");
    browser->close();
    EXPECT_EQ(closed, 1);
}

TEST_F(LocalLLMBrowserTest, TheSidecarFollowsTheVariant) {
    const LocalLLMSidecar value = LocalLLMBrowserView::sidecar(variant("Owner/Qwen-7B-GGUF", "qwen-7b.gguf", 4'683'073'504));
    EXPECT_EQ(value.id, "hf-owner-qwen-7b-gguf-gguf");
    EXPECT_EQ(value.label, "Qwen 7B");
    EXPECT_EQ(value.quant, "GGUF");
    EXPECT_EQ(value.sizeLabel, "4.68 GB");
    EXPECT_EQ(value.approxRAMGB, 6.4);
    EXPECT_EQ(value.contextTokens, 8192);
    EXPECT_EQ(value.sourceRepo, "Owner/Qwen-7B-GGUF");
}

}  // namespace
}  // namespace tandrel
