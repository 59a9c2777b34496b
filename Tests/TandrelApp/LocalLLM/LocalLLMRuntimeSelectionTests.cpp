#include "TandrelApp/LocalLLM/LocalLLMRuntimeSelection.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/ManualExecutor.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "TandrelApp/LocalLLM/LocalLLMError.hpp"
#include "TandrelApp/LocalLLM/Qwen3InferenceGate.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifactError.hpp"
#include "TandrelCore/Support/StandardErrorCapture.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Origin = LocalLLMCandidateOrigin;
using Kind = LocalLLMFailureReason::Kind;

constexpr std::uint64_t selectionGiB = 1024ull * 1024 * 1024;

LocalLLMOption browserOption(const std::string& id, double approxRAMGB) {
    LocalLLMSidecar sidecar;
    sidecar.id = id;
    sidecar.label = id;
    sidecar.quant = "Q4_K_M";
    sidecar.filename = id + ".gguf";
    sidecar.sourceRepo = "owner/" + id;
    sidecar.approxRAMGB = approxRAMGB;
    return *LocalLLMOption::fromSidecar(sidecar);
}

std::vector<std::pair<std::string, Origin>> plan(const std::vector<LocalLLMRuntimeCandidate>& candidates) {
    std::vector<std::pair<std::string, Origin>> steps;
    for (const LocalLLMRuntimeCandidate& candidate : candidates) {
        steps.emplace_back(candidate.catalogID.value_or(candidate.modelURL.string()), candidate.origin);
    }
    return steps;
}

class LocalLLMPlannerTest : public ::testing::Test {
protected:
    std::vector<LocalLLMOption> available{browserOption("small", 2.0), browserOption("large", 9.0),
                                          browserOption("medium", 5.0), browserOption("twin-b", 4.0),
                                          browserOption("twin-a", 4.0)};
    std::map<std::string, std::uint64_t> sizes{{"small", 1'000}, {"large", 9'000}, {"medium", 5'000}};

    std::vector<LocalLLMRuntimeCandidate> candidates(const std::string& configured, std::optional<fs::path> override,
                                                     std::set<std::string> downloaded) {
        return LocalLLMRuntimePlanner::candidates(configured, override, available, downloaded,
                                                  [&](const fs::path& file) -> std::optional<std::uint64_t> {
                                                      auto found = sizes.find(file.stem().string());
                                                      if (found == sizes.end()) {
                                                          return std::nullopt;
                                                      }
                                                      return found->second;
                                                  });
    }
};

TEST_F(LocalLLMPlannerTest, OrdersTheCandidatesAsThePlanRulesSay) {
    // The configured model first, then the downloaded ones by size, each once.
    EXPECT_THAT(plan(candidates("large", std::nullopt, {"small", "large", "medium"})),
                ElementsAre(std::pair{"large", Origin::selectedModel}, std::pair{"small", Origin::fallbackModel},
                            std::pair{"medium", Origin::fallbackModel}));
    // With an override the configured model keeps its place in the size order.
    const fs::path override = "/models/dev/../override.gguf";
    EXPECT_THAT(plan(candidates("large", override, {"small", "large", "medium"})),
                ElementsAre(std::pair{"/models/override.gguf", Origin::environmentOverride},
                            std::pair{"small", Origin::fallbackModel}, std::pair{"medium", Origin::fallbackModel},
                            std::pair{"large", Origin::selectedModel}));
    // An override that is a downloaded model's file is tried once, as the override.
    const fs::path smallFile = available[0].modelURL();
    EXPECT_THAT(plan(candidates("", smallFile, {"small"})),
                ElementsAre(std::pair{smallFile.lexically_normal().string(), Origin::environmentOverride}));
    // No configured option and no override: only downloaded models, all fallbacks; without a
    // reported size the catalogue's memory figure orders them, equal ones by id.
    EXPECT_THAT(plan(candidates("gone", std::nullopt, {"twin-b", "twin-a", "medium"})),
                ElementsAre(std::pair{"medium", Origin::fallbackModel}, std::pair{"twin-a", Origin::fallbackModel},
                            std::pair{"twin-b", Origin::fallbackModel}));
    // A configured model that is not downloaded is still tried first.
    EXPECT_THAT(plan(candidates("large", std::nullopt, {"small"})),
                ElementsAre(std::pair{"large", Origin::selectedModel}, std::pair{"small", Origin::fallbackModel}));
    EXPECT_TRUE(candidates("gone", std::nullopt, {}).empty());
}

TEST_F(LocalLLMPlannerTest, TheOverrideTakesTheConfiguredContextAndNothingElse) {
    available[1].contextTokens = 4096;
    const auto list = candidates("large", fs::path("/m/o.gguf"), {});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].contextTokens, 4096);
    EXPECT_FALSE(list[0].catalogID || list[0].approxRAMGB || list[0].authenticatedArtifact || list[0].artifactCacheDirectory);
    EXPECT_EQ(candidates("gone", fs::path("/m/o.gguf"), {})[0].contextTokens, LocalLLMOption::defaultOption().contextTokens);
    const auto pinned = LocalLLMRuntimeCandidate::fromOption(LocalLLMOption::qwen3B(), Origin::selectedModel);
    EXPECT_EQ(pinned.artifactCacheDirectory, LocalLLMOption::qwen3B().cacheDirectory());
    EXPECT_EQ(pinned.authenticatedArtifact, LocalLLMOption::qwen3B().authenticatedArtifact);
}

LocalLLMRuntimeCandidate candidate(const std::string& path, Origin origin, std::optional<double> approxRAMGB = std::nullopt) {
    LocalLLMRuntimeCandidate value;
    value.modelURL = path;
    value.origin = origin;
    value.approxRAMGB = approxRAMGB;
    return value;
}

// Runs the executor on a manual main executor with scripted files and generation outcomes.
struct ExecutorRun {
    std::map<std::string, LocalLLMFileState> files;
    std::map<std::string, std::function<std::string()>> outcomes;
    std::vector<std::string> generated;

    std::pair<std::optional<std::string>, std::exception_ptr> run(std::vector<LocalLLMRuntimeCandidate> candidates,
                                                                  std::uint64_t memory) {
        ManualExecutor executor;
        auto task = LocalLLMRuntimeExecutor::execute(
            std::move(candidates), memory,
            [&](const fs::path& file) {
                auto found = files.find(file.string());
                return found != files.end() ? found->second : LocalLLMFileState::of(LocalLLMFileState::Kind::missing);
            },
            [&](const LocalLLMRuntimeCandidate& each) -> Task<std::string> {
                generated.push_back(each.modelURL.string());
                co_return outcomes.at(each.modelURL.string())();
            });
        std::optional<std::string> text;
        std::exception_ptr error;
        testing::runToEnd(executor, collect(task, text, error));
        return {text, error};
    }

    static Task<void> collect(Task<std::string> task, std::optional<std::string>& text, std::exception_ptr& error) {
        try {
            text = co_await task;
        } catch (...) {
            error = std::current_exception();
        }
    }
};

template <class E>
std::optional<E> caught(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const E& typed) {
        return typed;
    } catch (...) {
    }
    return std::nullopt;
}

TEST(LocalLLMExecutorTest, FallsBackModelByModelAndLogsEachStep) {
    ExecutorRun run;
    run.files["/m/selected.gguf"] = LocalLLMFileState::of(LocalLLMFileState::Kind::missing);
    run.files["/m/fallback.gguf"] = LocalLLMFileState::present(2'000'000'000);
    run.outcomes["/m/fallback.gguf"] = [] { return std::string("Notes."); };
    testing::StandardErrorCapture capture;
    const auto [text, error] = run.run({candidate("/m/selected.gguf", Origin::selectedModel),
                                        candidate("/m/fallback.gguf", Origin::fallbackModel)},
                                       16 * selectionGiB);
    const std::string log = capture.finish();
    EXPECT_EQ(text, "Notes.");
    EXPECT_THAT(run.generated, ElementsAre("/m/fallback.gguf"));
    EXPECT_THAT(log, HasSubstr("local_llm_fallback_attempted origin=selected_model reason=missing_file count=1"));
    EXPECT_THAT(log, HasSubstr("local_llm_fallback_used origin=fallback_model reason=missing_file count=1"));
}

TEST(LocalLLMExecutorTest, WhenEveryCandidateFailsOneErrorListsEachAttemptWithWhatToDo) {
    ExecutorRun run;
    run.files["/m/override.gguf"] = LocalLLMFileState::present(4'680'000'000);
    run.files["/m/empty.gguf"] = LocalLLMFileState::present(0);
    run.files["/m/link.gguf"] = LocalLLMFileState::of(LocalLLMFileState::Kind::nonRegular);
    run.files["/m/locked.gguf"] = LocalLLMFileState::of(LocalLLMFileState::Kind::unreadable);
    run.files["/m/pinned.gguf"] = LocalLLMFileState::present(1'000);
    run.files["/m/silent.gguf"] = LocalLLMFileState::present(1'000);
    run.files["/m/busy.gguf"] = LocalLLMFileState::present(1'000);
    run.files["/m/changed.gguf"] = LocalLLMFileState::present(1'000);
    run.outcomes["/m/pinned.gguf"] = []() -> std::string { throw AuthenticatedModelArtifactError::wrongSize(2, 1); };
    run.outcomes["/m/silent.gguf"] = []() -> std::string { throw LocalLLMError::emptyOutput(); };
    run.outcomes["/m/busy.gguf"] = []() -> std::string { throw Qwen3InferenceGate::TimedOutError(std::chrono::seconds(90), 2); };
    run.outcomes["/m/changed.gguf"] = []() -> std::string { throw LocalLLMError::modelFileChanged("/m/changed.gguf"); };
    testing::StandardErrorCapture capture;
    const auto [text, error] = run.run(
        {candidate("/m/override.gguf", Origin::environmentOverride, 7.0), candidate("/m/empty.gguf", Origin::selectedModel),
         candidate("/m/link.gguf", Origin::fallbackModel), candidate("/m/locked.gguf", Origin::fallbackModel),
         candidate("/m/pinned.gguf", Origin::fallbackModel), candidate("/m/silent.gguf", Origin::fallbackModel),
         candidate("/m/busy.gguf", Origin::fallbackModel), candidate("/m/changed.gguf", Origin::fallbackModel)},
        8 * selectionGiB);
    const std::string log = capture.finish();
    const auto failure = caught<LocalLLMRuntimeError>(error);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->errorCase(), LocalLLMRuntimeError::Case::allCandidatesFailed);
    EXPECT_EQ(failure->description(),
              "No usable local model could generate notes.\n"
              "TANDREL_LOCAL_LLM_GGUF environment override at /m/override.gguf: it is estimated to need 7.0 GB of memory, "
              "but this Mac has 8.0 GB; choose a smaller model.\n"
              "selected model at /m/empty.gguf: the file is empty; delete it and download the model again.\n"
              "fallback model at /m/link.gguf: the path is not a regular file; choose a GGUF file.\n"
              "fallback model at /m/locked.gguf: the file is not readable; check its permissions or download it again.\n"
              "fallback model at /m/pinned.gguf: the model failed its integrity check; delete it and download it again.\n"
              "fallback model at /m/silent.gguf: the model loaded but returned no output; choose another chat model.\n"
              "fallback model at /m/busy.gguf: the embedded llama.cpp runtime could not load the GGUF or create its "
              "context; the model may be incompatible or damaged.\n"
              "fallback model at /m/changed.gguf: the model failed its integrity check; delete it and download it again.\n"
              "Open Settings \u2192 Models to install or select a compatible model.");
    EXPECT_THAT(run.generated, ElementsAre("/m/pinned.gguf", "/m/silent.gguf", "/m/busy.gguf", "/m/changed.gguf"))
        << "files that cannot serve never reach the engine";
    EXPECT_THAT(log, HasSubstr("local_llm_fallback_exhausted origin=fallback_model reason=integrity_check_failed count=8"));
}

TEST(LocalLLMExecutorTest, TheMemoryCheckLeavesOneAndAHalfGigabytesAndIsSkippedWithoutAFigure) {
    struct Case {
        const char* name;
        std::uint64_t bytes;
        std::optional<double> approxRAMGB;
        std::uint64_t memory;
        std::optional<std::string> failure;
    };
    const Case cases[] = {
        {"6.4 GB on 8 GiB is tried", 4'680'000'000, std::nullopt, 8 * selectionGiB, std::nullopt},
        {"a catalogue figure of 7.0 on 8 GiB", 4'680'000'000, 7.0, 8 * selectionGiB,
         "it is estimated to need 7.0 GB of memory, but this Mac has 8.0 GB; choose a smaller model."},
        {"14.5 GiB on 16 GiB", 15'569'256'448, std::nullopt, 16 * selectionGiB,
         "it is estimated to need 19.5 GB of memory, but this Mac has 16.0 GB; choose a smaller model."},
        {"no memory figure", 15'569'256'448, std::nullopt, 0, std::nullopt},
    };
    for (const Case& each : cases) {
        ExecutorRun run;
        run.files["/m/model.gguf"] = LocalLLMFileState::present(each.bytes);
        run.outcomes["/m/model.gguf"] = [] { return std::string("ok"); };
        testing::StandardErrorCapture capture;
        const auto [text, error] = run.run({candidate("/m/model.gguf", Origin::selectedModel, each.approxRAMGB)}, each.memory);
        const std::string log = capture.finish();
        if (!each.failure) {
            EXPECT_EQ(text, "ok") << each.name;
            continue;
        }
        const auto failure = caught<LocalLLMRuntimeError>(error);
        ASSERT_TRUE(failure) << each.name;
        EXPECT_THAT(failure->description(), HasSubstr(*each.failure)) << each.name;
        EXPECT_TRUE(run.generated.empty()) << each.name;
        EXPECT_THAT(log, HasSubstr("local_llm_fallback_exhausted origin=selected_model reason=insufficient_memory count=1"));
        EXPECT_THAT(log, ::testing::Not(HasSubstr("local_llm_fallback_attempted")));
    }
}

TEST(LocalLLMExecutorTest, NothingToTryAndCancellationEndTheRunWithoutRecordingAFailure) {
    ExecutorRun nothing;
    const auto none = caught<LocalLLMRuntimeError>(nothing.run({}, 0).second);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->description(),
              "No local model is downloaded. Download a model in Settings \u2192 Models, then try again.");

    ExecutorRun cancelled;
    cancelled.files["/m/a.gguf"] = LocalLLMFileState::present(10);
    cancelled.files["/m/b.gguf"] = LocalLLMFileState::present(10);
    cancelled.outcomes["/m/a.gguf"] = []() -> std::string { throw CancellationError(); };
    cancelled.outcomes["/m/b.gguf"] = [] { return std::string("never"); };
    testing::StandardErrorCapture capture;
    const auto error = cancelled.run({candidate("/m/a.gguf", Origin::selectedModel), candidate("/m/b.gguf", Origin::fallbackModel)}, 0).second;
    EXPECT_TRUE(caught<CancellationError>(error));
    EXPECT_THAT(cancelled.generated, ElementsAre("/m/a.gguf"));
    EXPECT_THAT(capture.finish(), ::testing::Not(HasSubstr("local_llm_fallback")));
}

TEST(LocalLLMFileInspectionTest, TellsMissingUnreadableLinkedAndPresentFilesApart) {
    testing::TemporaryDirectory folder;
    std::ofstream(folder / "model.gguf") << "GGUF1234";
    fs::create_symlink(folder / "model.gguf", folder / "link.gguf");
    fs::create_directory(folder / "folder.gguf");
    using FileKind = LocalLLMFileState::Kind;
    EXPECT_EQ(LocalLLMFileInspection::inspect(folder / "model.gguf"), LocalLLMFileState::present(8));
    EXPECT_EQ(LocalLLMFileInspection::inspect(folder / "absent.gguf"), LocalLLMFileState::of(FileKind::missing));
    EXPECT_EQ(LocalLLMFileInspection::inspect(folder / "link.gguf"), LocalLLMFileState::of(FileKind::nonRegular));
    EXPECT_EQ(LocalLLMFileInspection::inspect(folder / "folder.gguf"), LocalLLMFileState::of(FileKind::nonRegular));
    if (::geteuid() != 0) {
        fs::permissions(folder / "model.gguf", fs::perms::none);
        EXPECT_EQ(LocalLLMFileInspection::inspect(folder / "model.gguf"), LocalLLMFileState::of(FileKind::unreadable));
    }
}

TEST(LocalLLMSettingsPickerStateTest, ShowsTheDownloadedModelsAndSelectsTheConfiguredOrTheFirst) {
    const std::vector<LocalLLMOption>& all = LocalLLMOption::all();
    const auto none = LocalLLMSettingsPickerState::resolve("qwen25-3b-instruct", all, {});
    EXPECT_TRUE(none.options.empty());
    EXPECT_EQ(none.selectionLabel, "No downloaded models");
    EXPECT_FALSE(none.selectedID);
    const auto fallback = LocalLLMSettingsPickerState::resolve("qwen25-7b-instruct", all,
                                                               {"llama32-3b-instruct", "qwen25-3b-instruct"});
    ASSERT_EQ(fallback.options.size(), 2u);
    EXPECT_EQ(fallback.options[0].id, "qwen25-3b-instruct");
    EXPECT_EQ(fallback.selectedID, "qwen25-3b-instruct");
    const auto chosen = LocalLLMSettingsPickerState::resolve("llama32-3b-instruct", all, {"llama32-3b-instruct", "qwen25-3b-instruct"});
    EXPECT_EQ(chosen.selectionLabel, "Llama 3.2 3B Instruct");
}

}  // namespace
}  // namespace tandrel
