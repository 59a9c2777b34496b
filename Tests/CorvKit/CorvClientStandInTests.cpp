#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

#include "Concurrency/CancellationError.hpp"
#include "CorvKit/CorvClient.hpp"
#include "CorvKit/CorvErrors.hpp"
#include "Support/CorvServerStandInProcess.hpp"
#include "Support/CorvTaskRun.hpp"

namespace tandrel {
namespace {

using testing::CorvServerStandInProcess;
using testing::runCorv;

// A stand-in server signed in to an account, and a client of it.
struct SignedInServer {
    explicit SignedInServer(std::vector<std::string> switches = {}) : server(std::move(switches)), client(CorvClientConfiguration{server.baseURL()}) {
        runCorv(client.authorize(CorvAuthRequest::generate()));
        // The stand-in reports each request on its output after answering it: wait for the line,
        // so that counts taken from here on start after the sign-in.
        server.waitForRequests(1);
    }
    CorvServerStandInProcess server;
    CorvClient client;
};

TEST(CorvClientAgainstTheStandIn, ReachesTheServerUnderV1WhateverSlashesEndTheBase) {
    CorvServerStandInProcess server;
    for (const std::string& base : {server.baseURL(), server.baseURL() + "/", server.baseURL() + "//"}) {
        const CorvHealth health = runCorv(CorvClient(CorvClientConfiguration{base}).health());
        EXPECT_EQ(health.status, "ok") << base;
        EXPECT_FALSE(health.isAuthorized());
    }
    EXPECT_EQ(server.requests(), std::vector<std::string>(3, "GET /v1/health"));
}

TEST(CorvClientAgainstTheStandIn, RestoresAndGeneratesAccounts) {
    for (const CorvAuthRequest& request : {CorvAuthRequest::restore("alpha beta/gamma"), CorvAuthRequest::restore("alpha beta/gamma", 2),
                                           CorvAuthRequest::generate()}) {
        CorvServerStandInProcess server;
        const CorvClient client(CorvClientConfiguration{server.baseURL()});
        // The supervision reaches the same operations through the control-plane interface.
        const CorvSidecarControlPlane& controlPlane = client;
        EXPECT_FALSE(runCorv(controlPlane.authStatus()).authorized);
        const CorvAuthResult result = runCorv(controlPlane.authorize(request));
        EXPECT_EQ(runCorv(controlPlane.health()).account, result.accountId);
        const CorvAuthStatus status = runCorv(controlPlane.authStatus());
        EXPECT_TRUE(status.authorized);
        EXPECT_EQ(status.accountId, result.accountId);
        const bool generated = std::holds_alternative<CorvAuthRequest::Generate>(request.value());
        EXPECT_EQ(result.created, generated);
        EXPECT_EQ(result.mnemonic.has_value(), generated);
    }
}

TEST(CorvClientAgainstTheStandIn, AnIdentifierStaysOnePathSegment) {
    SignedInServer kb;
    try {
        runCorv(kb.client.space("a/b c"));
        FAIL() << "a space that does not exist was found";
    } catch (const CorvServerError& error) {
        EXPECT_EQ(error.status, 404);
        EXPECT_EQ(error.code, CorvErrorCode::spaceNotFound);
        EXPECT_TRUE(error.details.empty());
        EXPECT_EQ(error.message, "no space a/b c");
    }
    EXPECT_EQ(kb.server.requests().back(), "GET /v1/spaces/a%2Fb%20c");
}

TEST(CorvClientAgainstTheStandIn, ServerRefusalsCarryTheirCodeAndDetails) {
    SignedInServer kb;
    const CorvSpaceInfo space = runCorv(kb.client.createSpace({"Meetings", std::nullopt, std::nullopt}));
    const std::string typeId = runCorv(kb.client.createType(space.id, {"meeting", "Meeting", std::nullopt, std::nullopt}));
    try {
        runCorv(kb.client.createType(space.id, {"meeting", "Again", std::nullopt, std::nullopt}));
        FAIL() << "a taken xKey was accepted";
    } catch (const CorvServerError& error) {
        EXPECT_EQ(error.status, 409);
        EXPECT_EQ(error.code, CorvErrorCode::typeXKeyConflict);
        EXPECT_EQ(error.detailString("existingTypeId"), typeId);
    }

    CorvServerStandInProcess signedOut;
    try {
        runCorv(CorvClient(CorvClientConfiguration{signedOut.baseURL()}).spaces());
        FAIL() << "a server without account listed its spaces";
    } catch (const CorvServerError& error) {
        EXPECT_TRUE(error.isAuthRequired());
    }

    CorvServerStandInProcess inUse({"--account-in-use"});
    try {
        runCorv(CorvClient(CorvClientConfiguration{inUse.baseURL()}).authorize(CorvAuthRequest::restore("secret words here")));
        FAIL() << "an account in use was authorised";
    } catch (const CorvServerError& error) {
        EXPECT_EQ(error.code, CorvErrorCode::authAccountInUse);
        EXPECT_TRUE(error.detailString("pid"));
        // The recovery phrase appears in no error text.
        EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos);
    }
}

TEST(CorvClientAgainstTheStandIn, IntegersKeepTheirKindAcrossTheServer) {
    SignedInServer kb;
    const CorvSpaceInfo space = runCorv(kb.client.createSpace({}));
    const std::string typeId = runCorv(kb.client.createType(space.id, {"note", std::nullopt, std::nullopt, std::nullopt}));
    const std::string objectId = runCorv(kb.client.createObject(space.id, {{typeId}, std::nullopt, std::nullopt}));
    runCorv(kb.client.setProperties(space.id, objectId, typeId,
                                    {{"max", std::numeric_limits<std::int64_t>::max()}, {"past", 9223372036854775808.0}, {"three", 3.0}}));
    const CorvJSONValue record = runCorv(kb.client.propertyValues(space.id, objectId));
    const CorvJSONValue values = *record[typeId];
    EXPECT_EQ(values["max"], CorvJSONValue(std::numeric_limits<std::int64_t>::max()));
    ASSERT_TRUE(values["past"]);
    EXPECT_TRUE(values["past"]->isNumber());
    EXPECT_EQ(values["past"]->doubleValue(), 9223372036854775808.0);
    EXPECT_EQ(values["three"], CorvJSONValue(3));
}

TEST(CorvClientAgainstTheStandIn, ABodyJSONCannotHoldSendsNothing) {
    SignedInServer kb;
    const std::size_t before = kb.server.requests().size();
    EXPECT_THROW(runCorv(kb.client.setProperties("space", "object", "type", {{"ratio", std::nan("")}})), CorvJSONEncodingError);
    EXPECT_THROW(runCorv(kb.client.patchProperty("space", "type", "prop", {CorvJSONValue::Object{{"x", INFINITY}}, std::nullopt})),
                 CorvJSONEncodingError);
    runCorv(kb.client.health());
    kb.server.waitForRequests(before + 1);
    EXPECT_EQ(kb.server.requests().size(), before + 1);
    EXPECT_EQ(kb.server.requests().back(), "GET /v1/health");
}

TEST(CorvClientAgainstTheStandIn, ACallCancelledBeforeItsTransferSendsNothing) {
    SignedInServer kb;
    const std::size_t before = kb.server.requests().size();
    Task<std::vector<CorvSpaceInfo>> call = kb.client.spaces();
    call.cancel();
    EXPECT_THROW(runCorv(call), CancellationError);
    runCorv(kb.client.health());
    kb.server.waitForRequests(before + 1);
    EXPECT_EQ(kb.server.requests().back(), "GET /v1/health");
    EXPECT_EQ(kb.server.requests().size(), before + 1);
}

TEST(CorvClientAgainstTheStandIn, ACallCancelledDuringItsTransferEndsAtOnce) {
    // The stand-in holds every answer back far longer than the test waits for anything.
    CorvServerStandInProcess server({"--answer-delay-ms", "600000"});
    const CorvClient client(CorvClientConfiguration{server.baseURL()});
    Task<CorvHealth> call = client.health();
    std::thread canceller([&] {
        server.waitForRequests(1);
        call.cancel();
    });
    EXPECT_THROW(runCorv(call), CancellationError);
    canceller.join();
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(CorvClientAgainstTheStandIn, ObjectsWrittenThroughTheClientReadBackEqual) {
    SignedInServer kb;
    const CorvSpaceInfo space = runCorv(kb.client.createSpace({"Meetings", std::nullopt, std::nullopt}));
    EXPECT_EQ(runCorv(kb.client.space(space.id)), space);
    EXPECT_EQ(runCorv(kb.client.spaces()), std::vector<CorvSpaceInfo>{space});
    EXPECT_TRUE(runCorv(kb.client.spaces(std::string("archived"))).empty());
    runCorv(kb.client.updateSpace(space.id, {"Renamed", std::nullopt}));
    EXPECT_EQ(runCorv(kb.client.space(space.id)).name, "Renamed");

    const std::string typeId = runCorv(kb.client.createType(space.id, {"meeting", "Meeting", std::nullopt, std::nullopt}));
    EXPECT_EQ(runCorv(kb.client.type(space.id, typeId)).xKey, "meeting");
    const std::vector<CorvTypeInfo> types = runCorv(kb.client.types(space.id));
    ASSERT_EQ(types.size(), 1u);
    EXPECT_FALSE(types[0].isBuiltIn());
    CorvPropertyFormat format{"select", std::nullopt, std::nullopt, std::map<std::string, CorvPropertyOption>{{"done", {"Done", "green", "a0", std::nullopt}}},
                              std::nullopt};
    const std::string externalId = runCorv(kb.client.addProperty(space.id, typeId, {"External id", "external_id", "string", std::nullopt, std::nullopt, std::nullopt}));
    const std::string stateId = runCorv(kb.client.addProperty(space.id, typeId, {"State", "state", "string", std::nullopt, std::nullopt, format}));
    runCorv(kb.client.patchProperty(space.id, typeId, stateId, {CorvJSONValue::Object{{"name", "Status"}}, std::nullopt}));
    const std::vector<CorvPropertyDef> definitions = runCorv(kb.client.properties(space.id, typeId));
    ASSERT_EQ(definitions.size(), 2u);
    EXPECT_EQ(definitions[1].name, "Status");
    EXPECT_EQ(definitions[1].format, format);
    const std::string scratchId = runCorv(kb.client.addProperty(space.id, typeId, {}));
    runCorv(kb.client.removeProperty(space.id, typeId, scratchId));
    EXPECT_EQ(runCorv(kb.client.properties(space.id, typeId)).size(), 2u);

    const CorvJSONValue::Object values{{externalId, "meeting-7"}, {stateId, "done"}};
    const std::string objectId = runCorv(kb.client.createObject(space.id, {{typeId}, std::map<std::string, CorvJSONValue::Object>{{typeId, values}}, std::nullopt}));
    const CorvQueryRequest lookup{CorvJSONValue::Object{{"corv.type", typeId}, {typeId + "." + externalId, "meeting-7"}}, std::nullopt, 1, std::nullopt, true};
    const CorvQueryResponse found = runCorv(kb.client.queryObjects(space.id, lookup));
    ASSERT_EQ(found.records.size(), 1u);
    EXPECT_EQ(found.records[0]["id"], CorvJSONValue(objectId));
    EXPECT_EQ(found.total, 1);
    EXPECT_EQ(found.hasNext, false);

    const CorvModifyResult patched = runCorv(kb.client.setProperties(space.id, objectId, typeId, {{stateId, "archived"}}));
    EXPECT_EQ(patched.recordIds, std::vector<std::string>{objectId});
    const CorvModifyResult modified = runCorv(kb.client.modify(
        space.id, {std::nullopt, std::nullopt, std::nullopt,
                   {{objectId, std::nullopt, {{CorvModifyOpType::increment, typeId + ".count", 2}, {CorvModifyOpType::unset, typeId + "." + externalId, std::nullopt}}}},
                   std::nullopt}));
    EXPECT_TRUE(modified.versionId);
    const CorvJSONValue expected = CorvJSONValue::Object{{typeId, CorvJSONValue::Object{{stateId, "archived"}, {"count", 2}}}};
    EXPECT_EQ(runCorv(kb.client.propertyValues(space.id, objectId)), expected);

    const CorvMarkdownSetResult first = runCorv(kb.client.setMarkdown(space.id, objectId, "# Weekly sync\n\nNotes a/b"));
    EXPECT_EQ(first.inserted.size(), 2u);
    runCorv(kb.client.appendMarkdown(space.id, objectId, "\n\nTranscript"));
    const CorvMarkdownSetResult edited = runCorv(kb.client.editMarkdown(space.id, objectId, {{"Notes", "Summary", std::nullopt}}));
    EXPECT_EQ(edited.updated.size(), 1u);
    EXPECT_EQ(edited.unchanged, 2);
    EXPECT_EQ(runCorv(kb.client.markdown(space.id, objectId)), "# Weekly sync\n\nSummary a/b\n\nTranscript");
    EXPECT_EQ(kb.server.store()["spaces"][space.id]["objects"][objectId]["markdown"], "# Weekly sync\n\nSummary a/b\n\nTranscript");
    try {
        runCorv(kb.client.editMarkdown(space.id, objectId, {{"absent", "x", true}}));
        FAIL() << "an edit without match was applied";
    } catch (const CorvServerError& error) {
        EXPECT_EQ(error.code, CorvErrorCode::markdownNoMatch);
    }

    const CorvSearchResponse hits = runCorv(kb.client.search(space.id, {"Transcript", std::nullopt, 5, CorvSearchMode::fts, std::nullopt, std::nullopt}));
    ASSERT_EQ(hits.hits.size(), 1u);
    EXPECT_EQ(hits.hits[0].objectId, objectId);
    EXPECT_EQ(hits.hits[0].score, 1.0);
    EXPECT_EQ(hits.vectorStatus, CorvVectorStatus::disabled);
}

TEST(CorvClientAgainstTheStandIn, ASubscriptionGivesReadyItsRecordsAndClosed) {
    SignedInServer kb;
    const CorvSpaceInfo space = runCorv(kb.client.createSpace({}));
    const std::string typeId = runCorv(kb.client.createType(space.id, {"note", std::nullopt, std::nullopt, std::nullopt}));
    const std::string objectId = runCorv(kb.client.createObject(space.id, {{typeId}, std::nullopt, std::nullopt}));

    CorvSubscription subscription = kb.client.subscribeObjects(space.id, {});
    std::vector<CorvSubscriptionEvent> events;
    while (std::optional<CorvSubscriptionEvent> event = runCorv(subscription.next())) {
        events.push_back(std::move(*event));
    }
    ASSERT_EQ(events.size(), 4u);
    EXPECT_TRUE(std::holds_alternative<CorvSubscriptionEvent::Ready>(events[0].value));
    const auto& snapshot = std::get<CorvSubscriptionEvent::Snapshot>(events[1].value);
    ASSERT_EQ(snapshot.response.records.size(), 1u);
    const auto& changes = std::get<CorvSubscriptionEvent::Changes>(events[2].value);
    ASSERT_EQ(changes.batches.size(), 1u);
    ASSERT_EQ(changes.batches[0].added.size(), 1u);
    EXPECT_EQ(changes.batches[0].added[0].id, objectId);
    EXPECT_EQ(std::get<CorvSubscriptionEvent::Closed>(events[3].value).reason, CorvSubscriptionCloseReason::sdkClosed());
    EXPECT_EQ(runCorv(subscription.next()), std::nullopt);
    EXPECT_EQ(kb.server.requests().back(), "POST /v1/spaces/" + space.id + "/objects/query/subscribe");
}

TEST(CorvClientAgainstTheStandIn, AStandInToldToExitEarlyNeverAnnouncesItself) {
    EXPECT_THROW(CorvServerStandInProcess({"--exit-early", "3"}), std::runtime_error);
}

TEST(CorvClientAgainstTheStandIn, TheServerKeepsItsDataInItsFolderAndEndsOnShutdown) {
    SignedInServer kb;
    const CorvSpaceInfo space = runCorv(kb.client.createSpace({"Kept", std::nullopt, std::nullopt}));
    runCorv(kb.client.shutdown());
    kb.server.waitForExit();
    std::ifstream kept(kb.server.dataDirectory() / "store.json");
    EXPECT_EQ(nlohmann::json::parse(kept)["spaces"][space.id]["info"]["name"], "Kept");
}

}  // namespace
}  // namespace tandrel
