#include "CorvKit/CorvClient.hpp"
#include "CorvKit/CorvRequestTransport.hpp"

namespace tandrel {

namespace {

std::string spacePath(const std::string& spaceId) { return "/spaces/" + corvEscapePathSegment(spaceId); }

std::string typePath(const std::string& spaceId, const std::string& typeId) {
    return spacePath(spaceId) + "/types/" + corvEscapePathSegment(typeId);
}

std::string propertyDefinitionPath(const std::string& spaceId, const std::string& typeId, const std::string& propId) {
    return typePath(spaceId, typeId) + "/properties/" + corvEscapePathSegment(propId);
}

std::string editorMarkdownPath(const std::string& spaceId, const std::string& objectId) {
    return spacePath(spaceId) + "/objects/" + corvEscapePathSegment(objectId) + "/editor/markdown";
}

}  // namespace

Task<CorvHealth> CorvClient::health() const { return corv_transport::get<CorvHealth>(configuration_, "/health"); }

Task<CorvAuthStatus> CorvClient::authStatus() const { return corv_transport::get<CorvAuthStatus>(configuration_, "/auth"); }

Task<CorvAuthResult> CorvClient::authorize(CorvAuthRequest request) const {
    return corv_transport::send<CorvAuthResult>(configuration_, "POST", "/auth", std::move(request));
}

Task<void> CorvClient::shutdown() const { return corv_transport::requestIgnoringAnswer(configuration_, "POST", "/shutdown"); }

Task<std::vector<CorvSpaceInfo>> CorvClient::spaces(std::optional<std::string> status) const {
    CorvQueryItems query;
    if (status) {
        query.emplace_back("status", std::move(*status));
    }
    return corv_transport::then(corv_transport::get<CorvSpaceListResponse>(configuration_, "/spaces", std::move(query)),
                [](CorvSpaceListResponse list) { return std::move(list.spaces).value_or(std::vector<CorvSpaceInfo>{}); });
}

Task<CorvSpaceInfo> CorvClient::createSpace(CorvSpaceCreateRequest request) const {
    return corv_transport::send<CorvSpaceInfo>(configuration_, "POST", "/spaces", std::move(request));
}

Task<CorvSpaceInfo> CorvClient::space(std::string id) const { return corv_transport::get<CorvSpaceInfo>(configuration_, spacePath(id)); }

Task<void> CorvClient::updateSpace(std::string id, CorvSpaceUpdateRequest request) const {
    return corv_transport::sendIgnoringAnswer(configuration_, "PATCH", spacePath(id), std::move(request));
}

Task<std::vector<CorvTypeInfo>> CorvClient::types(std::string spaceId) const {
    return corv_transport::then(corv_transport::get<CorvTypesListResponse>(configuration_, spacePath(spaceId) + "/types"),
                [](CorvTypesListResponse list) { return std::move(list.types).value_or(std::vector<CorvTypeInfo>{}); });
}

Task<std::string> CorvClient::createType(std::string spaceId, CorvTypeCreateRequest request) const {
    return corv_transport::then(corv_transport::send<CorvTypeCreateResponse>(configuration_, "POST", spacePath(spaceId) + "/types", std::move(request)),
                [](CorvTypeCreateResponse created) { return std::move(created.typeId); });
}

Task<CorvTypeInfo> CorvClient::type(std::string spaceId, std::string typeId) const {
    return corv_transport::get<CorvTypeInfo>(configuration_, typePath(spaceId, typeId));
}

Task<std::vector<CorvPropertyDef>> CorvClient::properties(std::string spaceId, std::string typeId) const {
    return corv_transport::then(corv_transport::get<CorvPropertiesListResponse>(configuration_, typePath(spaceId, typeId) + "/properties"),
                [](CorvPropertiesListResponse list) { return std::move(list.properties).value_or(std::vector<CorvPropertyDef>{}); });
}

Task<std::string> CorvClient::addProperty(std::string spaceId, std::string typeId, CorvPropertyCreateRequest request) const {
    return corv_transport::then(corv_transport::send<CorvPropertyCreateResponse>(configuration_, "POST", typePath(spaceId, typeId) + "/properties", std::move(request)),
                [](CorvPropertyCreateResponse created) { return std::move(created.propId); });
}

Task<void> CorvClient::patchProperty(std::string spaceId, std::string typeId, std::string propId, CorvPropertyPatchRequest request) const {
    return corv_transport::sendIgnoringAnswer(configuration_, "PATCH", propertyDefinitionPath(spaceId, typeId, propId), std::move(request));
}

Task<void> CorvClient::removeProperty(std::string spaceId, std::string typeId, std::string propId) const {
    return corv_transport::requestIgnoringAnswer(configuration_, "DELETE", propertyDefinitionPath(spaceId, typeId, propId));
}

Task<std::string> CorvClient::createObject(std::string spaceId, CorvObjectCreateRequest request) const {
    return corv_transport::then(corv_transport::send<CorvObjectCreateResponse>(configuration_, "POST", spacePath(spaceId) + "/objects", std::move(request)),
                [](CorvObjectCreateResponse created) { return std::move(created.objectId); });
}

Task<CorvQueryResponse> CorvClient::queryObjects(std::string spaceId, CorvQueryRequest request) const {
    return corv_transport::send<CorvQueryResponse>(configuration_, "POST", spacePath(spaceId) + "/objects/query", std::move(request));
}

Task<CorvModifyResult> CorvClient::modify(std::string spaceId, CorvModifyRequest request) const {
    return corv_transport::send<CorvModifyResult>(configuration_, "POST", spacePath(spaceId) + "/modify", std::move(request));
}

Task<CorvJSONValue> CorvClient::propertyValues(std::string spaceId, std::string objectId) const {
    return corv_transport::then(corv_transport::get<CorvPropertiesGetResponse>(configuration_, spacePath(spaceId) + "/properties/" + corvEscapePathSegment(objectId)),
                [](CorvPropertiesGetResponse values) { return std::move(values.record).value_or(CorvJSONValue(nullptr)); });
}

Task<CorvModifyResult> CorvClient::setProperties(std::string spaceId, std::string objectId, std::string typeId,
                                                 CorvJSONValue::Object patch) const {
    return corv_transport::send<CorvModifyResult>(configuration_, "POST",
                                  spacePath(spaceId) + "/properties/" + corvEscapePathSegment(objectId) + "/set/" + corvEscapePathSegment(typeId),
                                  CorvPropertiesSetRequest{std::move(patch)});
}

Task<std::string> CorvClient::markdown(std::string spaceId, std::string objectId) const {
    return corv_transport::then(corv_transport::get<CorvMarkdownContent>(configuration_, editorMarkdownPath(spaceId, objectId)),
                [](CorvMarkdownContent document) { return std::move(document.content); });
}

Task<CorvMarkdownSetResult> CorvClient::setMarkdown(std::string spaceId, std::string objectId, std::string content) const {
    return corv_transport::send<CorvMarkdownSetResult>(configuration_, "PUT", editorMarkdownPath(spaceId, objectId), CorvMarkdownContent{std::move(content)});
}

Task<CorvMarkdownSetResult> CorvClient::editMarkdown(std::string spaceId, std::string objectId, std::vector<CorvMarkdownEdit> edits) const {
    return corv_transport::send<CorvMarkdownSetResult>(configuration_, "PATCH", editorMarkdownPath(spaceId, objectId), CorvMarkdownEditRequest{std::move(edits)});
}

Task<CorvMarkdownSetResult> CorvClient::appendMarkdown(std::string spaceId, std::string objectId, std::string content) const {
    return corv_transport::send<CorvMarkdownSetResult>(configuration_, "POST", editorMarkdownPath(spaceId, objectId) + "/append",
                                       CorvMarkdownContent{std::move(content)});
}

Task<CorvSearchResponse> CorvClient::search(std::string spaceId, CorvSearchRequest request) const {
    return corv_transport::send<CorvSearchResponse>(configuration_, "POST", spacePath(spaceId) + "/search", std::move(request));
}

Task<CorvQueryResponse> CorvClient::queryDataset(std::string spaceId, std::string objectId, std::string dataset,
                                                 CorvSubscribeRequest request) const {
    return corv_transport::send<CorvQueryResponse>(configuration_, "POST", spacePath(spaceId) + "/query",
                                   CorvDatasetQueryBody{std::move(objectId), std::move(dataset), std::move(request)});
}

Task<CorvModifyResult> CorvClient::sendChatMessage(std::string spaceId, std::string chatObjectId, CorvChatSendRequest request) const {
    return corv_transport::send<CorvModifyResult>(configuration_, "POST",
                                  spacePath(spaceId) + "/objects/" + corvEscapePathSegment(chatObjectId) + "/chat/messages", std::move(request));
}

CorvSubscription CorvClient::subscribeObjects(const std::string& spaceId, const CorvSubscribeRequest& request) const {
    return openSubscription(spacePath(spaceId) + "/objects/query/subscribe", corvWriteJSON(request));
}

CorvSubscription CorvClient::subscribeDataset(const std::string& spaceId, const std::string& objectId, const std::string& dataset,
                                              const CorvSubscribeRequest& request) const {
    return openSubscription(spacePath(spaceId) + "/query/subscribe", corvWriteJSON(CorvDatasetQueryBody{objectId, dataset, request}));
}

}  // namespace tandrel
