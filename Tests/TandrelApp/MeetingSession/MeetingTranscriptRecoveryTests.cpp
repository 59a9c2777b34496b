#include "TandrelApp/MeetingSession/MeetingTranscriptRecovery.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"

namespace tandrel {
namespace {

using Kind = MeetingTranscriptRecoveryResult::Kind;
using Segments = std::vector<SpeechSegment>;

enum class Speech { spans, noModel, unreadable };

struct Script {
    Speech speech = Speech::spans;
    bool spanTranscriptionFails = false;
    Segments spanSegments;
    Segments wholeSegments;
    MeetingTranscriptChunkHealthSnapshot chunks{4, 0, 0};
};

Script script(Speech speech, bool spanTranscriptionFails = false, Segments spanSegments = {}, Segments wholeSegments = {},
              MeetingTranscriptChunkHealthSnapshot chunks = {4, 0, 0}) {
    return {speech, spanTranscriptionFails, std::move(spanSegments), std::move(wholeSegments), chunks};
}

struct Calls {
    int spanCalls = 0;
    int wholeCalls = 0;
};

Task<std::optional<std::vector<SpeechSpan>>> detect(Speech speech) {
    if (speech == Speech::unreadable) throw std::runtime_error("unreadable system recording");
    if (speech == Speech::noModel) co_return std::nullopt;
    co_return std::vector<SpeechSpan>{{0, 10}};
}

Task<Segments> transcribeSpans(bool fails, Segments segments) {
    if (fails) throw std::runtime_error("span transcription failed");
    co_return segments;
}

Task<Segments> transcribeWhole(Segments segments) { co_return segments; }

MeetingTranscriptRecoveryResult run(const Script& script, Segments existing, const std::shared_ptr<Calls>& calls) {
    MeetingTranscriptRecoveryOperations operations;
    operations.detectSpeech = [speech = script.speech] { return detect(speech); };
    operations.transcribeSpans = [script, calls](std::vector<SpeechSpan>) {
        ++calls->spanCalls;
        return transcribeSpans(script.spanTranscriptionFails, script.spanSegments);
    };
    operations.transcribeWholeRecording = [script, calls] {
        ++calls->wholeCalls;
        return transcribeWhole(script.wholeSegments);
    };
    operations.chunkHealth = [chunks = script.chunks] { return chunks; };
    auto task = recoverSystemTranscript(std::move(existing), std::move(operations));
    return testing::blockingWait(task, BackgroundPool::shared());
}

const Segments live{{0, 1, "live words"}};
const Segments repaired{{5, 6, "recovered"}};
const Segments whole{{0, 9, "whole file"}};

TEST(MeetingTranscriptRecovery, CarriesOutTheHealthDecisionAndNeverTradesSegmentsForNothing) {
    const MeetingTranscriptChunkHealthSnapshot systemic{2, 0, 2};
    struct Case {
        std::string name;
        Script script;
        Segments existing;
        MeetingTranscriptRecoveryResult expected;
    };
    const std::vector<Case> cases{
        {"no model, live segments", script(Speech::noModel), live, {Kind::unchanged, {}}},
        {"no model, no segments", script(Speech::noModel, false, {}, whole), {}, {Kind::replaced, whole}},
        {"unreadable recording, live segments", script(Speech::unreadable), live, {Kind::unchanged, {}}},
        {"unreadable recording, no segments", script(Speech::unreadable, false, {}, whole), {}, {Kind::replaced, whole}},
        {"uncovered speech repaired", script(Speech::spans, false, repaired), live, {Kind::supplemented, repaired}},
        {"repair yields nothing", script(Speech::spans, false, {}), live, {Kind::unchanged, {}}},
        {"one span fails, repair is all or nothing", script(Speech::spans, true, repaired), live, {Kind::unchanged, {}}},
        {"systemic failures replace good segments", script(Speech::spans, false, repaired, {}, systemic), live,
         {Kind::replaced, repaired}},
        {"systemic, spans empty, whole file transcribes", script(Speech::spans, false, {}, whole, systemic), live,
         {Kind::replaced, whole}},
        // Both re-transcriptions came back empty: the live transcript used to be dropped here.
        {"systemic, spans empty, whole file empty", script(Speech::spans, false, {}, {}, systemic), live, {Kind::unchanged, {}}},
        {"no segments, everything empty", script(Speech::spans, false, {}, {}), {}, {Kind::replaced, {}}},
    };
    for (const auto& c : cases) {
        const auto calls = std::make_shared<Calls>();
        EXPECT_EQ(run(c.script, c.existing, calls), c.expected) << c.name;
        EXPECT_EQ(applyTranscriptRecovery(c.existing, run(c.script, c.existing, calls)).empty(),
                  c.existing.empty() && c.expected.segments.empty())
            << c.name;
    }
}

TEST(MeetingTranscriptRecovery, CoveredSpeechIsAcceptedWithoutTranscribing) {
    const auto calls = std::make_shared<Calls>();
    const auto result = run(script(Speech::spans), {{0, 10, "all of it"}}, calls);
    EXPECT_EQ(result.kind, Kind::unchanged);
    EXPECT_EQ(calls->spanCalls, 0);
    EXPECT_EQ(calls->wholeCalls, 0);
}

TEST(MeetingTranscriptRecovery, RecoveredListsAreInStopOrder) {
    const Segments existing{{3, 4, "c"}, {1, 2, "b"}};
    EXPECT_EQ(applyTranscriptRecovery(existing, {Kind::supplemented, {{1, 1.5, "a"}, {0, 1, "z"}}}),
              (Segments{{0, 1, "z"}, {1, 1.5, "a"}, {1, 2, "b"}, {3, 4, "c"}}));
    EXPECT_EQ(applyTranscriptRecovery(existing, {Kind::replaced, {{2, 3, "y"}, {2, 9, "x"}}}), (Segments{{2, 9, "x"}, {2, 3, "y"}}));
    EXPECT_EQ(applyTranscriptRecovery(existing, {}), existing);
    // Equal start and text keep their input order.
    Segments same{{1, 5, "t"}, {1, 2, "t"}};
    sortSegmentsForStop(same);
    EXPECT_EQ(same, (Segments{{1, 5, "t"}, {1, 2, "t"}}));
}

}  // namespace
}  // namespace tandrel
