#include <gtest/gtest.h>

#include "CorvKit/CorvErrors.hpp"
#include "CorvKit/CorvMeetingProjector.hpp"
#include "CorvKit/CorvMeetingSchema.hpp"
#include "Support/CorvServerStandInProcess.hpp"
#include "Support/CorvTaskRun.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"

namespace tandrel {
namespace {

using testing::runCorv;

// A stand-in signed in to an account, and a projector over a client of it.
struct ProjectionServer {
    explicit ProjectionServer(std::vector<std::string> switches = {}, std::chrono::duration<double> timeout = std::chrono::seconds(15))
        : server(std::move(switches)), client(std::make_shared<CorvClient>(CorvClientConfiguration(server.baseURL(), timeout))), projector(client) {
        CorvClient setup{CorvClientConfiguration(server.baseURL(), std::chrono::seconds(30))};
        runCorv(setup.authorize(CorvAuthRequest::generate()));
    }
    // Requests that add a space, type, property or object.
    std::size_t creations() const {
        std::size_t count = 0;
        for (const auto& request : server.requests()) {
            const bool creates = request.starts_with("POST ") && (request == "POST /v1/spaces" || request.ends_with("/types") ||
                                                                 request.ends_with("/properties") || request.ends_with("/objects"));
            count += creates ? 1 : 0;
        }
        return count;
    }
    testing::CorvServerStandInProcess server;
    std::shared_ptr<CorvClient> client;
    CorvMeetingProjector projector;
};

CorvProjectableMeeting finishedMeeting(int id, std::string transcript = "We agreed.") {
    CorvProjectableMeeting meeting;
    meeting.externalId = "velloro-meeting-" + std::to_string(id);
    meeting.title = "Meeting " + std::to_string(id);
    meeting.startedAt = parseISO8601("2026-03-04T09:15:00Z");
    meeting.endedAt = parseISO8601("2026-03-04T09:45:00Z");
    meeting.status = "completed";
    meeting.source = "meeting";
    meeting.durationSeconds = 1800;
    meeting.wordCount = 2;
    meeting.notesMarkdown = "Notes of " + std::to_string(id);
    meeting.transcriptMarkdown = std::move(transcript);
    return meeting;
}

TEST(CorvMeetingSchema, ReconcilesByKeysOnly) {
    using Key = CorvMeetingSchema::PropertyKey;
    const auto none = CorvMeetingSchema::reconcile({}, {});
    EXPECT_TRUE(none.needsType);
    EXPECT_FALSE(none.existingTypeId);
    EXPECT_EQ(none.missingProperties, std::vector<Key>(CorvMeetingSchema::allPropertyKeys.begin(), CorvMeetingSchema::allPropertyKeys.end()));
    EXPECT_FALSE(none.isComplete());

    std::vector<CorvTypeInfo> types(4);
    types[0].id = "T0";
    types[0].xKey = "Meeting";
    types[1].id = "T1";
    types[2].id = "T2";
    types[2].xKey = "meeting";
    types[3].id = "T3";
    types[3].xKey = "meeting";
    std::vector<CorvPropertyDef> properties(3);
    properties[0].id = "P1";
    properties[0].xKey = "externalId";
    properties[1].id = "P2";
    properties[1].xKey = "status";
    properties[1].kind = "number";  // another kind: still counts
    properties[2].xKey = "wordCount";  // no id: missing
    const auto partial = CorvMeetingSchema::reconcile(types, properties);
    EXPECT_EQ(partial.existingTypeId, "T2");
    EXPECT_EQ(partial.missingProperties,
              (std::vector<Key>{Key::startedAt, Key::endedAt, Key::source, Key::durationSeconds, Key::wordCount, Key::calendarEventKey}));
    EXPECT_EQ(partial.propertyIdsByKey, (std::map<std::string, std::string>{{"externalId", "P1"}, {"status", "P2"}}));

    const auto noType = CorvMeetingSchema::reconcile({types[0]}, properties);
    EXPECT_TRUE(noType.needsType);
    EXPECT_EQ(noType.missingProperties.size(), 8u);
    EXPECT_EQ(noType.propertyIdsByKey.size(), 2u);
}

TEST(CorvMeetingSchema, CreationRequestsAndTheExternalIdQuery) {
    using Key = CorvMeetingSchema::PropertyKey;
    EXPECT_EQ(CorvMeetingSchema::creationRequest(Key::status).toJSON(),
              nlohmann::json::parse(R"({"name":"Status","xKey":"status","format":{"type":"select","options":{
                  "recording":{"name":"Recording","pos":"a0"},"processing":{"name":"Processing","pos":"a1"},
                  "completed":{"name":"Completed","pos":"a2"},"note_only":{"name":"Note only","pos":"a3"},
                  "failed":{"name":"Failed","pos":"a4"}}}})"));
    EXPECT_EQ(CorvMeetingSchema::creationRequest(Key::source).toJSON(),
              nlohmann::json::parse(R"({"name":"Source","xKey":"source","format":{"type":"select"}})"));
    EXPECT_EQ(CorvMeetingSchema::creationRequest(Key::externalId).toJSON(),
              nlohmann::json::parse(R"({"name":"External id","xKey":"externalId","kind":"string","meta":{"index":"none"}})"));
    EXPECT_EQ(CorvMeetingSchema::creationRequest(Key::durationSeconds).toJSON(),
              nlohmann::json::parse(R"J({"name":"Duration (s)","xKey":"durationSeconds","kind":"number"})J"));
    EXPECT_EQ(CorvMeetingSchema::externalIdQuery("T1", "P9", "velloro-meeting-42").toJSON(),
              nlohmann::json::parse(R"({"filter":{"corv.type":"T1","T1.P9":"velloro-meeting-42"},"limit":1})"));
}

TEST(CorvMeetingProjector, ThreeMeetingsGiveOneSpaceOneTypeEightPropertiesAndThreeObjectsOnceOnly) {
    ProjectionServer kb;
    const auto target = runCorv(kb.projector.bootstrap(std::nullopt, "Velloro"));
    for (int id = 1; id <= 3; ++id) {
        runCorv(kb.projector.project(finishedMeeting(id), target));
    }
    const auto check = [&](const nlohmann::json& store) {
        ASSERT_EQ(store["spaces"].size(), 1u);
        const auto& space = store["spaces"][target.spaceId];
        EXPECT_EQ(space["info"]["name"], "Velloro");
        ASSERT_EQ(space["types"].size(), 1u);
        EXPECT_EQ(space["types"][target.meetingTypeId]["properties"].size(), 8u);
        EXPECT_EQ(space["objects"].size(), 3u);
    };
    check(kb.server.store());

    // The next sweep finds everything and creates nothing.
    EXPECT_EQ(kb.creations(), 1u + 1u + 8u + 3u);
    const auto again = runCorv(kb.projector.bootstrap(target.spaceId, "Velloro"));
    EXPECT_EQ(again, target);
    auto changed = finishedMeeting(2, "We agreed twice.");
    changed.title = "Renamed";
    for (const auto& meeting : {finishedMeeting(1), changed, finishedMeeting(3)}) {
        runCorv(kb.projector.project(meeting, again));
    }
    check(kb.server.store());
    EXPECT_EQ(kb.creations(), 1u + 1u + 8u + 3u);
    const nlohmann::json store = kb.server.store();
    const auto& objects = store["spaces"][target.spaceId]["objects"];
    std::size_t renamed = 0;
    for (const auto& [id, object] : objects.items()) {
        renamed += object["markdown"] == "# Renamed\n\nNotes of 2\n\n# Transcript\n\nWe agreed twice." ? 1 : 0;
    }
    EXPECT_EQ(renamed, 1u);
}

TEST(CorvMeetingProjector, OnlyASpaceTheServerNoLongerKnowsIsReplaced) {
    {
        ProjectionServer kb;
        const auto target = runCorv(kb.projector.bootstrap("space-forgotten", "Velloro"));
        EXPECT_NE(target.spaceId, "space-forgotten");
        EXPECT_EQ(kb.server.store()["spaces"][target.spaceId]["info"]["name"], "Velloro");
    }
    // A read that times out leaves the space as it is: no new space, for the next sweep to retry.
    ProjectionServer slow({"--answer-delay-ms", "2000"}, std::chrono::milliseconds(200));
    EXPECT_ANY_THROW(runCorv(slow.projector.bootstrap("space-kept", "Velloro")));
    slow.server.waitForRequests(1);
    EXPECT_EQ(slow.server.requests(), (std::vector<std::string>{"POST /v1/auth", "GET /v1/spaces/space-kept"}));
    EXPECT_TRUE(slow.server.store()["spaces"].empty());
}

TEST(CorvMeetingProjector, AThreeMegabyteTranscriptArrivesAsOnePutAndAppendsWhoseJoinIsTheDocument) {
    ProjectionServer kb;
    const auto target = runCorv(kb.projector.bootstrap(std::nullopt, "Velloro"));
    // Paragraphs of plain words, each well under one request, about 3 MB in all.
    std::string transcript;
    for (int paragraph = 0; transcript.size() < 3 * 1024 * 1024; ++paragraph) {
        transcript += (paragraph == 0 ? "" : "\n\n") + std::string("Paragraph ") + std::to_string(paragraph) + ": " +
                      std::string(4000, 'w');
    }
    const auto meeting = finishedMeeting(7, transcript);
    const std::string objectId = runCorv(kb.projector.project(meeting, target));

    std::size_t puts = 0, appends = 0;
    for (const auto& request : kb.server.requests()) {
        puts += request.ends_with(objectId + "/editor/markdown") && request.starts_with("PUT ") ? 1 : 0;
        appends += request.ends_with(objectId + "/editor/markdown/append") ? 1 : 0;
    }
    EXPECT_EQ(puts, 1u);
    EXPECT_GE(appends, 2u);
    const std::string stored = kb.server.store()["spaces"][target.spaceId]["objects"][objectId]["markdown"];
    EXPECT_EQ(stored.size(), CorvMeetingProjector::document(meeting).size());
    EXPECT_TRUE(stored == CorvMeetingProjector::document(meeting));
}

TEST(CorvMeetingProjector, AMeetingWithoutATargetIdFailsBeforeAnyCall) {
    const CorvMeetingProjectionTarget target{"S", "T", {{"status", "P2"}}};
    EXPECT_THROW(CorvMeetingProjector::propertyPatch(finishedMeeting(1), target), CorvMeetingProjectorError);
    CorvMeetingProjectionTarget complete{"S", "T", {{"externalId", "P1"}, {"status", "P2"}}};
    CorvProjectableMeeting bare;
    bare.externalId = "velloro-meeting-5";
    bare.status = "note_only";
    bare.calendarEventKey = "";
    EXPECT_THROW(CorvMeetingProjector::propertyPatch(bare, complete), CorvMeetingProjectorError);
    complete.propertyIdsByKey["calendarEventKey"] = "P7";
    EXPECT_EQ(CorvMeetingProjector::propertyPatch(bare, complete),
              (CorvJSONValue::Object{{"P1", CorvJSONValue("velloro-meeting-5")}, {"P2", CorvJSONValue("note_only")}, {"P7", CorvJSONValue("")}}));
}

}  // namespace
}  // namespace tandrel
