#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/LocalSpeechEngines/ModelDownloadCenter.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;
using Phase = ModelPreparationProgress::Phase;
using RowPhase = ModelDownloadItem::Phase;

ModelPreparationProgress value(Phase phase, std::optional<double> fraction = std::nullopt) {
    ModelPreparationProgress progress;
    progress.phase = phase;
    progress.fraction = fraction;
    return progress;
}

struct CenterFixture : ::testing::Test {
    ManualExecutor main;
    ManualClock clock;
    std::shared_ptr<ModelDownloadCenter> center = ModelDownloadCenter::make(main, clock);
    int changes = 0;
    void SetUp() override {
        center->onChange = [this] { ++changes; };
    }
    const std::vector<ModelDownloadItem>& rows() {
        main.runUntilIdle();
        return center->items();
    }
};

TEST_F(CenterFixture, BeginShowsOneRowAndNothingAfterTheEnd) {
    auto ticket = center->makeTicket(ModelDownloadKind::vad, "Voice detection");
    EXPECT_TRUE(rows().empty());
    ticket->begin();
    ticket->begin();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].displayName, "Voice detection");
    EXPECT_EQ(rows()[0].phase, RowPhase::checking);
    EXPECT_EQ(rows()[0].status, "Checking model files...");

    auto silent = center->makeTicket(ModelDownloadKind::chatModel, "Chat");
    silent->complete();
    silent->begin();
    silent->report(value(Phase::downloading, 0.5));
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(CenterFixture, AReportWithinTheSameWholePercentPublishesNothing) {
    auto ticket = center->makeTicket(ModelDownloadKind::asrModel, "Parakeet");
    ticket->report(value(Phase::downloading, 0.421));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].fraction, 0.421);
    const int before = changes;
    ticket->report(value(Phase::downloading, 0.428));
    EXPECT_EQ(rows()[0].fraction, 0.421);
    EXPECT_EQ(changes, before);
    ticket->report(value(Phase::verifying, 0.421));
    EXPECT_EQ(rows()[0].phase, RowPhase::verifying);
    ticket->report(value(Phase::loading));
    rows();
    const int afterLoading = changes;
    ticket->report(value(Phase::loading));
    rows();
    EXPECT_EQ(changes, afterLoading);
}

TEST_F(CenterFixture, AFinishedRowShowsReadyAndGoesAfterEightTenthsOfASecond) {
    auto ticket = center->makeTicket(ModelDownloadKind::asrModel, "Parakeet");
    ticket->report(value(Phase::downloading, 0.5));
    rows();
    clock.advance(250ms);
    testing::StandardErrorCapture capture;
    ticket->complete();
    ASSERT_EQ(rows().size(), 1u);
    const std::string log = capture.finish();
    EXPECT_NE(log.find("[download] model_download_completed kind=asr elapsed_ms=250"), std::string::npos) << log;
    EXPECT_EQ(rows()[0].phase, RowPhase::ready);
    EXPECT_EQ(rows()[0].status, "Ready");
    EXPECT_FALSE(rows()[0].fraction.has_value());
    clock.advance(799ms);
    EXPECT_EQ(rows().size(), 1u);
    clock.advance(1ms);
    EXPECT_TRUE(rows().empty());
}

TEST_F(CenterFixture, ACancelledRowGoesAtOnceAndAFailedOneAfterFourSeconds) {
    auto cancelled = center->makeTicket(ModelDownloadKind::vad, "Voice detection");
    auto failed = center->makeTicket(ModelDownloadKind::privacyFilter, "OpenAI Privacy Filter");
    cancelled->begin();
    failed->begin();
    ASSERT_EQ(rows().size(), 2u);
    testing::StandardErrorCapture capture;
    cancelled->fail(true);
    failed->fail(false);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_NE(capture.finish().find("model_download_failed kind=vad cancelled=true"), std::string::npos);
    EXPECT_EQ(rows()[0].status, "Failed");
    // A late update for a failed row changes nothing.
    center->updateNow(failed->id(), 99, value(Phase::downloading, 0.9));
    EXPECT_EQ(rows()[0].phase, RowPhase::failed);
    clock.advance(3999ms);
    EXPECT_EQ(rows().size(), 1u);
    clock.advance(1ms);
    EXPECT_TRUE(rows().empty());
}

TEST_F(CenterFixture, AnUpdateNoNewerThanTheLastAppliedIsIgnored) {
    auto ticket = center->makeTicket(ModelDownloadKind::asrModel, "Parakeet");
    ticket->report(value(Phase::downloading, 0.2));
    ticket->report(value(Phase::downloading, 0.3));
    rows();
    center->updateNow(ticket->id(), 2, value(Phase::downloading, 0.9));
    center->updateNow(ticket->id(), 1, value(Phase::downloading, 0.9));
    EXPECT_EQ(rows()[0].fraction, 0.3);
}

TEST_F(CenterFixture, ReportsFromThreeThreadsArriveInTheOrderTheyTookTheLock) {
    auto ticket = center->makeTicket(ModelDownloadKind::asrModel, "Parakeet");
    std::vector<double> seen;
    center->onChange = [&] {
        if (!center->items().empty() && center->items()[0].fraction) {
            seen.push_back(*center->items()[0].fraction);
        }
    };
    std::mutex order;
    std::vector<double> sent;
    std::vector<std::thread> producers;
    for (int thread = 0; thread < 3; ++thread) {
        producers.emplace_back([&, thread] {
            for (int step = 0; step < 20; ++step) {
                std::lock_guard guard(order);
                const double fraction = (thread * 20 + step) / 100.0 + 0.001;
                ticket->report(value(Phase::downloading, fraction));
                sent.push_back(fraction);
            }
        });
    }
    for (auto& producer : producers) {
        producer.join();
    }
    rows();
    EXPECT_EQ(seen, sent);
}

TEST_F(CenterFixture, ThePhaseBridgeShowsARowOnlyOnceFilesAreCheckedOrDownloaded) {
    auto ticket = center->makeTicket(ModelDownloadKind::offlineDiarizer, "Speaker separation");
    ModelDownloadTicketPhaseBridge bridge(ticket, false);
    bridge.forward(value(Phase::loading));
    EXPECT_TRUE(rows().empty());
    bridge.forward(value(Phase::downloading, 0.1));
    bridge.forward(value(Phase::loading));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].phase, RowPhase::loading);
}

ModelDownloadItem row(RowPhase phase, std::optional<double> fraction = std::nullopt,
                      std::optional<std::int64_t> done = std::nullopt, std::optional<std::int64_t> total = std::nullopt) {
    ModelDownloadItem item;
    item.phase = phase;
    item.fraction = fraction;
    item.completedBytes = done;
    item.totalBytes = total;
    return item;
}

TEST(ModelDownloadSummary, AggregatesTheActiveDownloads) {
    struct Case {
        const char* name;
        std::vector<ModelDownloadItem> items;
        bool allDownloading;
        std::optional<double> aggregate;
    };
    const std::vector<Case> cases{
        {"no rows", {}, false, std::nullopt},
        {"one row", {row(RowPhase::downloading, 0.3)}, true, 0.3},
        {"bytes", {row(RowPhase::downloading, 0.1, 100, 400), row(RowPhase::downloading, 0.2, 300, 600)}, true, 0.4},
        {"a total missing", {row(RowPhase::downloading, 0.1, 100, 400), row(RowPhase::downloading, 0.2, 300)}, true,
         std::nullopt},
        {"one verifying", {row(RowPhase::downloading, 0.1), row(RowPhase::verifying)}, false, std::nullopt},
        {"a failed row", {row(RowPhase::downloading, 0.1), row(RowPhase::failed)}, false, std::nullopt},
        {"a ready row is not active", {row(RowPhase::downloading, 0.6), row(RowPhase::ready)}, true, 0.6},
    };
    for (const auto& test : cases) {
        const ModelDownloadSummary summary{test.items};
        EXPECT_EQ(summary.allActiveItemsDownloading(), test.allDownloading) << test.name;
        EXPECT_EQ(summary.aggregateFraction(), test.aggregate) << test.name;
    }
    EXPECT_TRUE(ModelDownloadSummary::empty.activeItems().empty());
}

}  // namespace
}  // namespace tandrel
