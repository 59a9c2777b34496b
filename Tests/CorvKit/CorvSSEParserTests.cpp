#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CorvKit/CorvErrors.hpp"
#include "CorvKit/CorvJSONCoding.hpp"
#include "CorvKit/CorvSSE.hpp"

namespace tandrel {
namespace {

constexpr std::size_t kRoomy = 1 << 20;

std::vector<CorvSSERawFrame> parse(const std::string& bytes) { return CorvSSEParser(kRoomy, kRoomy).feed(bytes); }

TEST(CorvSSEParser, CutsLinesIntoFrames) {
    struct Case {
        std::string bytes;
        std::vector<CorvSSERawFrame> frames;
    };
    const std::vector<Case> cases{
        {"event: ready\n\n", {{"ready", ""}}},
        {"data: a\ndata: b\n\n", {{"message", "a\nb"}}},
        {"data:a\n\ndata: a\n\ndata:  a\n\n", {{"message", "a"}, {"message", "a"}, {"message", " a"}}},
        {"event: x\nevent\ndata\n\n", {{"message", ""}}},
        {"Event: x\nDATA: y\n\n", {}},
        {": note\n\n", {}},
        {"data: a\n: note\ndata: b\n\n", {{"message", "a\nb"}}},
        {"\n\n\n", {}},
        {"event: ready\r\r\n\r\n", {{"ready\r", ""}}},
        {"event: e\nid: 7\nretry: 10\ndata: d\n\n", {{"e", "d"}}},
        {"event: e\n\xFF\xFE\n", {{"e", ""}}},
        {"event: e\ndata: incomplete", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse(c.bytes), c.frames) << c.bytes;
    }
}

TEST(CorvSSEParser, GivesTheSameFramesWhereverTheBytesAreCut) {
    const std::string bytes = "event: changes\r\ndata: [\"caf\xC3\xA9\"]\r\n\r\n: c\ndata: x\n\nevent: closed\n\n";
    const std::vector<CorvSSERawFrame> whole = parse(bytes);
    ASSERT_EQ(whole.size(), 3u);
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
        CorvSSEParser parser(kRoomy, kRoomy);
        std::vector<CorvSSERawFrame> frames = parser.feed(bytes.substr(0, cut));
        for (CorvSSERawFrame& frame : parser.feed(bytes.substr(cut))) {
            frames.push_back(std::move(frame));
        }
        EXPECT_EQ(frames, whole) << "cut at " << cut;
    }
}

TEST(CorvSSEParser, ALineOrAnEventPastItsBoundEndsTheStream) {
    CorvSSEParser lines(16, kRoomy);
    EXPECT_TRUE(lines.feed(std::string(16, 'x')).empty());
    EXPECT_THROW(lines.feed("y"), CorvClientError);
    EXPECT_THROW(CorvSSEParser(16, kRoomy).feed("data: " + std::string(11, 'x') + "\n"), CorvClientError);
    CorvSSEParser events(kRoomy, 8);
    EXPECT_TRUE(events.feed("data: abc\n").empty());
    EXPECT_THROW(events.feed("data: defgh\n"), CorvClientError);
}

// The carriage return of a line's "\r\n" is no part of the line: a line exactly at the bound is
// taken wherever the network cuts between its "\r" and its "\n".
TEST(CorvSSEParser, ALineAtItsBoundIsTakenWhenItsLineEndArrivesCut) {
    const std::string line = "data: " + std::string(10, 'x');
    CorvSSEParser parser(line.size(), kRoomy);
    EXPECT_TRUE(parser.feed(line + "\r").empty());
    EXPECT_EQ(parser.feed("\n\r\n"), (std::vector<CorvSSERawFrame>{{"message", std::string(10, 'x')}}));
    CorvSSEParser over(line.size(), kRoomy);
    EXPECT_THROW(over.feed(line + "x\r"), CorvClientError);
}

TEST(CorvSubscriptionFrameDecoder, APayloadWithANumberOutOfRangeIsADecodingFailure) {
    for (const std::string event : {"snapshot", "changes"}) {
        EXPECT_THROW(CorvSubscriptionFrameDecoder::decode({event, "[1e999]"}), CorvDecodingFailure) << event;
    }
    EXPECT_EQ(CorvSubscriptionFrameDecoder::decode({"closed", "{\"reason\": 1e999}"}),
              (CorvSubscriptionEvent{CorvSubscriptionEvent::Closed{{""}}}));
}

TEST(CorvSubscriptionFrameDecoder, MapsFramesToEvents) {
    using Event = CorvSubscriptionEvent;
    EXPECT_EQ(CorvSubscriptionFrameDecoder::decode({"ready", "ignored"}), Event{Event::Ready{}});
    EXPECT_EQ(CorvSubscriptionFrameDecoder::decode({"message", "{}"}), std::nullopt);
    EXPECT_EQ(CorvSubscriptionFrameDecoder::decode({"closed", R"({"reason": "overflow"})"}), Event{Event::Closed{CorvSubscriptionCloseReason::overflow()}});
    EXPECT_EQ(CorvSubscriptionFrameDecoder::decode({"closed", ""}), Event{Event::Closed{{""}}});
    EXPECT_EQ(CorvSubscriptionFrameDecoder::decode({"closed", R"({"reason": "tired"})"}), Event{Event::Closed{{"tired"}}});
    EXPECT_EQ(CorvSubscriptionFrameDecoder::decode({"changes", "[]"}), Event{Event::Changes{}});
    EXPECT_EQ(CorvSubscriptionFrameDecoder::decode({"snapshot", R"({"records": [{"id": "a"}], "total": 1})"}),
              (Event{Event::Snapshot{{{CorvJSONValue::Object{{"id", "a"}}}, 1, std::nullopt}}}));
    EXPECT_THROW(CorvSubscriptionFrameDecoder::decode({"snapshot", ""}), CorvDecodingFailure);
    EXPECT_THROW(CorvSubscriptionFrameDecoder::decode({"changes", "{}"}), CorvDecodingFailure);
}

}  // namespace
}  // namespace tandrel
