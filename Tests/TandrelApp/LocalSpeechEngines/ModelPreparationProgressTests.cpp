#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/LocalSpeechEngines/ModelPreparationProgress.hpp"

namespace tandrel {
namespace {

using Phase = ModelPreparationProgress::Phase;

ModelPreparationProgress progressOf(Phase phase, std::optional<double> fraction = std::nullopt) {
    ModelPreparationProgress progress;
    progress.phase = phase;
    progress.fraction = fraction;
    return progress;
}

TEST(ModelPreparationProgress, StatusTexts) {
    struct Case {
        ModelPreparationProgress progress;
        std::optional<std::string> name;
        std::string expected;
    };
    auto withBytes = [](std::optional<std::int64_t> done, std::optional<std::int64_t> total) {
        ModelPreparationProgress progress = progressOf(Phase::downloading, 0.3);
        progress.completedBytes = done;
        progress.totalBytes = total;
        return progress;
    };
    auto withStatus = [](Phase phase, std::string status) {
        ModelPreparationProgress progress = progressOf(phase);
        progress.status = std::move(status);
        return progress;
    };
    const std::vector<Case> cases{
        {withStatus(Phase::ready, "Checking model files..."), "Parakeet", "Checking model files..."},
        {withStatus(Phase::verifying, ""), std::nullopt, "Verifying..."},
        {progressOf(Phase::checking), "Parakeet", "Checking Parakeet..."},
        {progressOf(Phase::checking), std::nullopt, "Checking..."},
        {progressOf(Phase::checking), "", "Checking ..."},
        {progressOf(Phase::downloading, 0.429), "Parakeet", "Downloading Parakeet \u00B7 42%"},
        {progressOf(Phase::downloading, 1.7), std::nullopt, "Downloading \u00B7 100%"},
        {progressOf(Phase::downloading, -0.2), std::nullopt, "Downloading \u00B7 0%"},
        {withBytes(412'300'000, 1'200'000'000), "Parakeet", "412 MB of 1.2 GB"},
        {withBytes(412'300'000, std::nullopt), std::nullopt, "Downloading \u00B7 30%"},
        {progressOf(Phase::downloading), "Parakeet", "Downloading Parakeet..."},
        {progressOf(Phase::warming), "Parakeet", "Warming up Parakeet..."},
        {progressOf(Phase::ready), "Parakeet", "Parakeet ready"},
        {progressOf(Phase::ready), std::nullopt, "Ready"},
        {progressOf(Phase::ready), "", " ready"},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(test.progress.statusText(test.name), test.expected);
    }
}

TEST(ModelPreparationProgress, FormatsBytesInDecimalUnits) {
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {0, "0.0 MB"},          {1'500'000, "1.5 MB"},         {99'960'000, "100.0 MB"}, {123'456'789, "123 MB"},
        {999'600'000, "1000 MB"}, {1'000'000'000, "1.0 GB"}, {2'540'000'000, "2.5 GB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(ModelProvisioner::formatBytes(bytes), text) << bytes;
    }
}

TEST(ModelPreparationProgress, RelayForwardsOnlyChangesOfPhaseOrWholePercent) {
    std::vector<ModelPreparationProgress> forwarded;
    ModelPreparationProgressRelay relay([&](const ModelPreparationProgress& progress) { forwarded.push_back(progress); });
    relay.report(progressOf(Phase::downloading, 0.421));
    relay.report(progressOf(Phase::downloading, 0.428));
    relay.report(progressOf(Phase::downloading, 0.43));
    relay.report(progressOf(Phase::downloading));
    relay.report(progressOf(Phase::downloading));
    relay.report(progressOf(Phase::verifying));
    relay.report(progressOf(Phase::loading));
    ASSERT_EQ(forwarded.size(), 5u);
    EXPECT_EQ(forwarded[0].fraction, 0.421);
    EXPECT_EQ(forwarded[1].fraction, 0.43);
    EXPECT_FALSE(forwarded[2].fraction.has_value());
    EXPECT_EQ(forwarded[3].phase, Phase::verifying);
    EXPECT_EQ(forwarded[4].phase, Phase::loading);
}

TEST(ModelPreparationProgress, DispatcherDeliversOnTheMainExecutorInReportOrder) {
    ManualExecutor main;
    std::vector<double> delivered;
    MainActorModelPreparationProgressDispatcher dispatcher(main, [&](const ModelPreparationProgress& progress) {
        EXPECT_TRUE(main.isCurrent());
        delivered.push_back(*progress.fraction);
    });
    bool producerFinished = false;
    std::thread producer([&] {
        for (double fraction : {0.1, 0.2, 0.3}) {
            dispatcher.report(progressOf(Phase::downloading, fraction));
        }
        // Returns only once the main executor has run everything reported before.
        dispatcher.waitForDelivery();
        main.post([&] { producerFinished = true; });
    });
    main.runUntil([&] { return producerFinished; });
    producer.join();
    EXPECT_EQ(delivered, (std::vector<double>{0.1, 0.2, 0.3}));
}

TEST(ModelPreparationProgress, TellsACancellationApartFromAFailure) {
    EXPECT_TRUE(isModelPreparationCancellation(std::make_exception_ptr(CancellationError())));
    EXPECT_FALSE(isModelPreparationCancellation(std::make_exception_ptr(Error("NSURLErrorDomain", -1001, "timed out"))));
    EXPECT_FALSE(isModelPreparationCancellation(std::make_exception_ptr(std::runtime_error("other"))));
}

}  // namespace
}  // namespace tandrel
