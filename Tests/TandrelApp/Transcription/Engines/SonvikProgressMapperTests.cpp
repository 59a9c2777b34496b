#include <gtest/gtest.h>

#include "Concurrency/ManualClock.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "TandrelApp/Transcription/SonvikProgressMapper.hpp"

namespace tandrel {
namespace {

using ToolkitPhase = SonvikToolkitProgress::Phase;
using Phase = ModelPreparationProgress::Phase;

TEST(SonvikProgressMapper, MapsEachToolkitStepToTheApplicationsProgress)
{
    struct Case {
        SonvikToolkitProgress toolkit;
        std::optional<std::string> name;
        std::optional<ModelPreparationProgress> expected;
    };
    const std::string v3 = "Parakeet v3";
    const std::vector<Case> cases{
        {{0.25, ToolkitPhase::downloading, 1, 4}, v3, ModelPreparationProgress{Phase::downloading, 0.5, {}, {}, "Downloading Parakeet v3 \u00B7 50%"}},
        {{0.6, ToolkitPhase::downloading, 4, 4}, v3, ModelPreparationProgress{Phase::downloading, 1.0, {}, {}, "Downloading Parakeet v3 \u00B7 100%"}},
        {{0.1234, ToolkitPhase::downloading, 0, 4}, std::nullopt, ModelPreparationProgress{Phase::downloading, 0.2468, {}, {}, {}}},
        {{0.5, ToolkitPhase::downloading, 0, 0}, v3, std::nullopt},
        {{0.5, ToolkitPhase::downloading, 1, 1}, v3, ModelPreparationProgress{Phase::downloading, 1.0, {}, {}, "Downloading Parakeet v3 \u00B7 100%"}},
        {{0.7, ToolkitPhase::compiling}, v3, ModelPreparationProgress{Phase::compiling, {}, {}, {}, "Compiling Parakeet v3..."}},
        {{0.7, ToolkitPhase::compiling}, std::nullopt, ModelPreparationProgress{Phase::compiling, {}, {}, {}, "Compiling model..."}},
        {{0, ToolkitPhase::listing}, std::string("Parakeet v2"), ModelPreparationProgress{Phase::checking, {}, {}, {}, "Checking Parakeet v2..."}},
        {{0, ToolkitPhase::listing}, std::nullopt, ModelPreparationProgress{Phase::checking, {}, {}, {}, "Checking model files..."}},
    };
    for (const auto& test : cases) {
        const auto mapped = SonvikProgressMapper::map(test.toolkit, test.name);
        ASSERT_EQ(mapped.has_value(), test.expected.has_value()) << test.toolkit.fractionCompleted;
        if (mapped) {
            EXPECT_EQ(mapped->phase, test.expected->phase);
            EXPECT_EQ(mapped->status, test.expected->status);
            ASSERT_EQ(mapped->fraction.has_value(), test.expected->fraction.has_value());
            if (mapped->fraction) {
                EXPECT_DOUBLE_EQ(*mapped->fraction, *test.expected->fraction);
            }
            EXPECT_FALSE(mapped->completedBytes || mapped->totalBytes);
        }
    }
}

TEST(SonvikProgressMapper, ATicketShowsCompileStepsOnlyAfterNetworkWork)
{
    EXPECT_FALSE(SonvikProgressMapper::ticketHandler(nullptr));

    ManualExecutor main;
    ManualClock clock;
    const auto center = ModelDownloadCenter::make(main, clock);
    const auto onDisk = center->makeTicket(ModelDownloadKind::asrModel, "Parakeet v3");
    const auto handler = SonvikProgressMapper::ticketHandler(onDisk);
    handler({0.7, ToolkitPhase::compiling});
    handler({0.8, ToolkitPhase::compiling});
    main.runUntilIdle();
    EXPECT_TRUE(center->items().empty());

    handler({0, ToolkitPhase::listing});
    handler({0.9, ToolkitPhase::compiling});
    main.runUntilIdle();
    ASSERT_EQ(center->items().size(), 1u);
    EXPECT_EQ(center->items()[0].status, "Compiling model...");
}

}  // namespace
}  // namespace tandrel
