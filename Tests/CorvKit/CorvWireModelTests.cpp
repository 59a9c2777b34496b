#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "CorvKit/CorvChangeModels.hpp"
#include "CorvKit/CorvControlModels.hpp"
#include "CorvKit/CorvMarkdownModels.hpp"
#include "CorvKit/CorvObjectModels.hpp"
#include "CorvKit/CorvSearchModels.hpp"
#include "CorvKit/CorvSpaceModels.hpp"
#include "CorvKit/CorvStreamModels.hpp"
#include "CorvKit/CorvTypeModels.hpp"

namespace tandrel {
namespace {

template <class T>
T decoded(const std::string& text) {
    return corvDecodeBody<T>(text);
}

TEST(CorvWireModels, RequestsWriteOnlyWhatIsPresentWithSortedKeys) {
    CorvPropertyFormat selectFormat;
    selectFormat.type = "select";
    CorvPropertyFormat nullFilter;
    nullFilter.filter = CorvJSONValue(nullptr);
    CorvPropertyCreateRequest withFormat;
    withFormat.format = selectFormat;
    const std::vector<std::pair<std::string, std::string>> cases{
        {corvEncodeBody(CorvAuthRequest::restore("w", 0)), R"({"mnemonic":"w"})"},
        {corvEncodeBody(CorvAuthRequest::select("a")), R"({"accountId":"a"})"},
        {corvEncodeBody(CorvAuthRequest::generate()), "{}"},
        {corvEncodeBody(CorvSpaceCreateRequest{"Meetings", std::nullopt, std::nullopt}), R"({"name":"Meetings"})"},
        {corvEncodeBody(CorvSpaceUpdateRequest{}), "{}"},
        {corvEncodeBody(CorvTypeCreateRequest{"k", std::nullopt, std::nullopt, std::nullopt}), R"({"xKey":"k"})"},
        {corvEncodeBody(CorvTypeCreateRequest{"k", "N", "D", std::nullopt}), R"({"description":"D","name":"N","xKey":"k"})"},
        {corvEncodeBody(CorvPropertyCreateRequest{}), "{}"},
        {corvEncodeBody(withFormat), R"({"format":{"type":"select"}})"},
        {corvEncodeBody(nullFilter), R"({"filter":null})"},
        {corvEncodeBody(CorvPropertyPatchRequest{CorvJSONValue::Object{{"a", nullptr}}, std::nullopt}), R"({"set":{"a":null}})"},
        {corvEncodeBody(CorvPropertiesSetRequest{}), R"({"patch":{}})"},
        {corvEncodeBody(CorvObjectCreateRequest{{}, std::nullopt, std::nullopt}), R"({"types":[]})"},
        {corvEncodeBody(CorvObjectCreateRequest{{"t"}, std::nullopt, CorvObjectNav{}}), R"({"nav":{},"types":["t"]})"},
        {corvEncodeBody(CorvQueryRequest{}), "{}"},
        {corvEncodeBody(CorvQueryRequest{std::nullopt, std::nullopt, 1, std::nullopt, std::nullopt}), R"({"limit":1})"},
        {corvEncodeBody(CorvModifyOp{CorvModifyOpType::increment, "p", std::nullopt}), R"({"path":"p","type":"$inc"})"},
        {corvEncodeBody(CorvModifyOp{CorvModifyOpType::set, "p", CorvJSONValue(nullptr)}), R"({"path":"p","type":"$set","value":null})"},
        {corvEncodeBody(CorvRecordModify{}), R"({"ops":[]})"},
        {corvEncodeBody(CorvModifyRequest{}), R"({"records":[]})"},
        {corvEncodeBody(CorvMarkdownContent{""}), R"({"content":""})"},
        {corvEncodeBody(CorvMarkdownContent{"a/b"}), R"({"content":"a/b"})"},
        {corvEncodeBody(CorvMarkdownEdit{"o", "n", std::nullopt}), R"({"newText":"n","oldText":"o"})"},
        {corvEncodeBody(CorvMarkdownEdit{"o", "n", false}), R"({"newText":"n","oldText":"o","replaceAll":false})"},
        {corvEncodeBody(CorvMarkdownEditRequest{}), R"({"edits":[]})"},
        {corvEncodeBody(CorvSearchRequest{}), R"({"query":""})"},
        {corvEncodeBody(CorvSearchRequest{"q", std::nullopt, std::nullopt, CorvSearchMode::fts, std::nullopt, std::nullopt}), R"({"mode":"fts","query":"q"})"},
        {corvEncodeBody(CorvSubscribeRequest{}), "{}"},
        {corvEncodeBody(CorvDatasetQueryBody{"o", "d", CorvSubscribeRequest{std::nullopt, std::nullopt, 2, std::nullopt, std::nullopt, std::nullopt, std::nullopt}}),
         R"({"dataset":"d","limit":2,"objectId":"o"})"},
        {corvEncodeBody(CorvChatAgentMeta{"bot", std::nullopt, false}), R"({"done":false,"name":"bot"})"},
        {corvEncodeBody(CorvChatSendRequest{"hi", std::nullopt, std::nullopt, std::map<std::string, CorvChatAttachment>{{"f", {"file", "x/y"}}}}),
         R"({"attachments":{"f":{"link":"x/y","type":"file"}},"text":"hi"})"},
    };
    for (const auto& [actual, expected] : cases) {
        EXPECT_EQ(actual, expected);
    }
}

TEST(CorvWireModels, AnswersReadAbsentAndNullAlikeAndIgnoreUnknownKeys) {
    const CorvHealth health = decoded<CorvHealth>(R"({"status": "ok", "account": "", "bootstrapping": null, "extra": 1})");
    EXPECT_EQ(health, (CorvHealth{"ok", std::nullopt, "", std::nullopt, std::nullopt}));
    EXPECT_FALSE(health.isAuthorized());
    EXPECT_FALSE(health.isBootstrapping());
    EXPECT_TRUE(decoded<CorvHealth>(R"({"status": "ok", "bootstrapping": true, "account": "a"})").isBootstrapping());

    const CorvAuthStatus status = decoded<CorvAuthStatus>(R"({"authorized": true, "accounts": [{"id": "a", "default": true, "isDefault": false}]})");
    ASSERT_TRUE(status.accounts);
    EXPECT_EQ(status.accounts->at(0).isDefault, true);
    EXPECT_FALSE(decoded<CorvAuthStatus>(R"({"authorized": false})").accounts);
    EXPECT_EQ(decoded<CorvAuthResult>(R"({"accountId": "a", "created": false})"), (CorvAuthResult{"a", false, std::nullopt}));

    const CorvSpaceInfo space = decoded<CorvSpaceInfo>(R"({"id": "s", "name": null, "push": {}, "settings": {"a": [1, {"b": null}], "c": 0.5}})");
    EXPECT_FALSE(space.name);
    EXPECT_EQ(space.push, CorvSpaceInfo::PushKeys{});
    EXPECT_EQ(space.settings->at("a"), (CorvJSONValue::Array{1, CorvJSONValue::Object{{"b", nullptr}}}));
    EXPECT_NE(space, decoded<CorvSpaceInfo>(R"({"id": "s", "push": {}, "settings": {"a": [1, {"b": null}], "c": 0.25}})"));

    EXPECT_FALSE(decoded<CorvTypeInfo>(R"({"id": "t", "builtIn": null})").isBuiltIn());
    EXPECT_EQ(decoded<CorvPropertyDef>("{}"), CorvPropertyDef{});
    EXPECT_EQ(decoded<CorvPropertiesGetResponse>(R"({"record": null})").record, std::nullopt);

    const CorvQueryResponse empty = decoded<CorvQueryResponse>(R"({"records": null})");
    EXPECT_TRUE(empty.records.empty());
    EXPECT_FALSE(empty.total);
    const CorvModifyResult result = decoded<CorvModifyResult>(R"({"rejections": []})");
    ASSERT_TRUE(result.rejections);
    EXPECT_TRUE(result.rejections->empty());
    EXPECT_FALSE(result.recordIds);

    EXPECT_EQ(decoded<CorvMarkdownSetResult>(R"({"inserted": null, "unchanged": 3})"), (CorvMarkdownSetResult{{}, {}, {}, 3}));

    const CorvSearchResponse search = decoded<CorvSearchResponse>(R"({"hits": [{}, {"score": 2}], "mode": "semantic", "vectorStatus": "sideways"})");
    EXPECT_EQ(search.hits.size(), 2u);
    EXPECT_EQ(search.hits[1].score, 2.0);
    EXPECT_EQ(search.mode, "semantic");
    EXPECT_FALSE(search.vectorStatus);
    EXPECT_FALSE(decoded<CorvSearchResponse>(R"({"vectorStatus": 3})").vectorStatus);

    const CorvChangeBatch batch = decoded<CorvChangeBatch>(R"({"added": null, "updated": [{"doc": {}}], "removed": [{"id": "r", "reason": "displaced"}]})");
    EXPECT_TRUE(batch.added.empty());
    EXPECT_EQ(batch.updated.at(0).doc, CorvJSONValue(CorvJSONValue::Object{}));
    EXPECT_FALSE(batch.removed.at(0).isDeleted());
}

TEST(CorvWireModels, AWrongTypeAnywhereFailsTheWholeBody) {
    const std::vector<std::function<void()>> failing{
        [] { decoded<CorvHealth>(R"({"version": "1"})"); },
        [] { decoded<CorvSpaceInfo>(R"({"id": 7})"); },
        [] { decoded<CorvSpaceInfo>(R"({"id": "s", "name": 1})"); },
        [] { decoded<CorvTypesListResponse>(R"({"types": [{"id": "a"}, {"id": null}]})"); },
        [] { decoded<CorvTypeInfo>(R"({"id": "t", "builtIn": "true"})"); },
        [] { decoded<CorvPropertiesListResponse>(R"({"properties": [{"meta": {"a": 1}}]})"); },
        [] { decoded<CorvPropertiesListResponse>(R"({"properties": [{"format": {"options": {"o": {"pos": 1}}}}]})"); },
        [] { decoded<CorvTypeCreateResponse>("{}"); },
        [] { decoded<CorvQueryResponse>(R"({"total": "3"})"); },
        [] { decoded<CorvQueryResponse>(R"({"total": 1.5})"); },
        [] { decoded<CorvObjectCreateResponse>(R"({"id": "o"})"); },
        [] { decoded<CorvMarkdownContent>("{}"); },
        [] { decoded<CorvMarkdownSetResult>(R"({"unchanged": "3"})"); },
        [] { decoded<CorvSearchResponse>(R"({"hits": {}})"); },
        [] { decoded<CorvSearchResponse>(R"({"mode": 1})"); },
        [] { decoded<std::vector<CorvChangeBatch>>(R"([{}, {"removed": [{"reason": "deleted"}]}])"); },
        [] { decoded<CorvHealth>("not json"); },
        [] { decoded<CorvHealth>("[]"); },
    };
    for (std::size_t index = 0; index < failing.size(); ++index) {
        EXPECT_THROW(failing[index](), CorvDecodingFailure) << "case " << index;
    }
}

TEST(CorvWireModels, EnumerationsTakeOnlyTheirExactWords) {
    EXPECT_EQ(caseWithRawValue<CorvModifyOpType>("$inc"), CorvModifyOpType::increment);
    EXPECT_FALSE(caseWithRawValue<CorvModifyOpType>("$SET"));
    EXPECT_FALSE(caseWithRawValue<CorvModifyOpType>("set"));
    EXPECT_FALSE(caseWithRawValue<CorvSearchMode>("FTS"));
    EXPECT_EQ(CorvObjectNav::itemType, 1);
    EXPECT_EQ(CorvObjectNav::folderType, 2);
}

}  // namespace
}  // namespace tandrel
