#include "TandrelApp/MeetingSession/MeetingTranscriptHealthMonitor.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace tandrel {
namespace {

MeetingTranscriptChunkHealthSnapshot chunks(int successful, int empty, int failed) { return {successful, empty, failed}; }

TEST(MeetingTranscriptHealthMonitor, DecidesByTheFirstRuleThatHolds) {
    struct Case {
        const char* name;
        std::vector<SpeechSegment> existing;
        std::vector<SpeechSpan> speech;
        MeetingTranscriptChunkHealthSnapshot health;
        MeetingTranscriptRecoveryAction action;
        std::string reason;
    };
    const std::vector<Case> cases{
        {"no speech at all", {}, {}, chunks(0, 0, 0), MeetingTranscriptAccept{}, "insufficient_speech"},
        {"only spans below 0.8 s", {}, {{0, 0.7}, {2, 2.79}}, chunks(0, 0, 5), MeetingTranscriptAccept{}, "insufficient_speech"},
        {"speech and no live segment", {}, {{0, 1.5}}, chunks(9, 0, 0), MeetingTranscriptFullFallback{"no_live_segments"}, "no_live_segments"},
        {"4 chunks, 2 failed, coverage 0.59", {{0, 5.9, "a"}}, {{0, 10}}, chunks(1, 1, 2),
         MeetingTranscriptFullFallback{"systemic_chunk_failures"}, "systemic_chunk_failures"},
        {"4 chunks, 2 failed, coverage exactly 0.6", {{0, 6, "a"}}, {{0, 10}}, chunks(1, 1, 2), MeetingTranscriptAccept{}, "speech_covered"},
        {"3 chunks all failed is not systemic", {{20, 21, "x"}}, {{0, 2}, {5, 7}}, chunks(0, 0, 3),
         MeetingTranscriptSelectiveRepair{{{0, 2}, {5, 7}}}, "uncovered_speech_repaired"},
        {"a span covered 55 % is kept, 54 % is repaired", {{0, 5.5, "a"}, {10, 15.4, "b"}}, {{0, 10}, {10, 20}}, chunks(2, 0, 0),
         MeetingTranscriptSelectiveRepair{{{10, 20}}}, "uncovered_speech_repaired"},
        {"two segments over one span cover it once", {{0, 4, "a"}, {0, 4, "a again"}}, {{0, 4}}, chunks(2, 0, 0),
         MeetingTranscriptAccept{}, "speech_covered"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const auto snapshot = MeetingTranscriptHealthMonitor::evaluate(item.existing, item.speech, item.health);
        EXPECT_EQ(snapshot.action, item.action);
        EXPECT_EQ(snapshot.reasonToken.view(), item.reason);
        EXPECT_EQ(snapshot.chunkHealth, item.health);
    }
}

TEST(MeetingTranscriptHealthMonitor, CoverageIsCappedPerSpanAndOneWithoutSpeech) {
    const auto empty = MeetingTranscriptHealthMonitor::evaluate({}, {}, {});
    EXPECT_EQ(empty.totalEvaluatedSpeechDuration, 0);
    EXPECT_EQ(empty.speechCoverageRatio, 1);

    const auto covered = MeetingTranscriptHealthMonitor::evaluate({{0, 4, "a"}, {1, 3, "b"}, {9, 10, "c"}}, {{0, 4}, {8, 12}, {20, 20.5}}, {});
    EXPECT_EQ(covered.evaluatedSpeechSegments, (std::vector<SpeechSpan>{{0, 4}, {8, 12}}));
    EXPECT_DOUBLE_EQ(covered.totalEvaluatedSpeechDuration, 8);
    EXPECT_DOUBLE_EQ(covered.coveredSpeechDuration, 5);
    EXPECT_DOUBLE_EQ(covered.uncoveredSpeechDuration, 3);
    EXPECT_DOUBLE_EQ(covered.speechCoverageRatio, 0.625);
}

TEST(MeetingTranscriptHealthMonitor, LogsTheDecisionWithRoundedFieldsInOrder) {
    const auto snapshot = MeetingTranscriptHealthMonitor::evaluate({{0, 2.5, "a"}}, {{0, 5}, {10, 11}}, chunks(3, 1, 2));
    std::vector<std::pair<std::string, std::string>> fields;
    for (const LogPublicField& field : MeetingTranscriptHealthDiagnostics::fields(snapshot, 7)) {
        fields.emplace_back(field.key(), field.value());
    }
    ASSERT_EQ(fields.size(), 10u);
    EXPECT_EQ(fields[0], (std::pair<std::string, std::string>{"action", "selective_repair"}));
    EXPECT_EQ(fields[1], (std::pair<std::string, std::string>{"reason", "uncovered_speech_repaired"}));
    EXPECT_EQ(fields[2].first, "coverage_percent");
    EXPECT_EQ(fields[2].second, "42");  // 2.5 / 6
    EXPECT_EQ(fields[3].first, "covered_seconds");
    EXPECT_EQ(fields[3].second.substr(0, 1), "3");  // 2.5 rounds away from zero
    EXPECT_EQ(fields[4].first, "uncovered_seconds");
    EXPECT_EQ(fields[4].second.substr(0, 1), "4");
    EXPECT_EQ(fields[5], (std::pair<std::string, std::string>{"speech_segments", "2"}));
    EXPECT_EQ(fields[6], (std::pair<std::string, std::string>{"existing_segments", "7"}));
    EXPECT_EQ(fields[7], (std::pair<std::string, std::string>{"chunks_success", "3"}));
    EXPECT_EQ(fields[8], (std::pair<std::string, std::string>{"chunks_empty", "1"}));
    EXPECT_EQ(fields[9], (std::pair<std::string, std::string>{"chunks_failed", "2"}));
}

TEST(MeetingTranscriptChunkHealthTracker, CountsEveryOutcomeFromConcurrentChunks) {
    MeetingTranscriptChunkHealthTracker tracker;
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&tracker] {
            for (int index = 0; index < 1000; ++index) {
                tracker.recordSuccessfulChunk();
                if (index % 2 == 0) {
                    tracker.recordEmptyChunk();
                }
                if (index % 4 == 0) {
                    tracker.recordFailedChunk();
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(tracker.snapshot(), chunks(4000, 2000, 1000));
}

}  // namespace
}  // namespace tandrel
