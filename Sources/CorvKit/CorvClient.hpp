#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Concurrency/Task.hpp"
#include "CorvKit/CorvControlModels.hpp"
#include "CorvKit/CorvMarkdownModels.hpp"
#include "CorvKit/CorvObjectModels.hpp"
#include "CorvKit/CorvSearchModels.hpp"
#include "CorvKit/CorvSidecarControlPlane.hpp"
#include "CorvKit/CorvSpaceModels.hpp"
#include "CorvKit/CorvStreamModels.hpp"
#include "CorvKit/CorvSubscription.hpp"
#include "CorvKit/CorvTypeModels.hpp"
#include "Platform/Http/HttpClient.hpp"

namespace tandrel {

struct CorvClientConfiguration {
    static constexpr std::string_view defaultBaseURL = "http://127.0.0.1:7001";

    explicit CorvClientConfiguration(std::string base = std::string(defaultBaseURL),
                                     std::chrono::duration<double> timeout = std::chrono::seconds(15), CorvSubscriptionLimits limits = {})
        : baseURL(std::move(base)), requestTimeout(timeout), subscriptionLimits(limits) {}

    // The server root: scheme, host and port, normally without a path.
    std::string baseURL;
    // The whole exchange of every ordinary request.
    std::chrono::duration<double> requestTimeout;
    CorvSubscriptionLimits subscriptionLimits;
};

using CorvQueryItems = std::vector<std::pair<std::string, std::string>>;

// A 2xx answer: its body bytes and head.
struct CorvHTTPAnswer {
    std::string body;
    platform::HttpResponse response;
};

// Percent-encodes every byte outside letters, digits and ! $ & ' ( ) * + , - . : = @ _ ~, so that
// an identifier holding "/" stays one path segment.
std::string corvEscapePathSegment(std::string_view segment);

// The client of one knowledge-base server's HTTP/JSON interface under "/v1". Every call is one
// exchange, never retried; failures are CorvServerError (the server's error envelope),
// CorvClientError, CorvJSONEncodingError (nothing sent), or the transport's HttpTransportError
// and CancellationError. Cancelling the calling task aborts its transfer, also before it began.
// An operation's task holds its own copy of the configuration, so it may outlive the client.
// Immutable; any thread, any number of calls at once. Logs nothing.
class CorvClient final : public CorvSidecarControlPlane {
public:
    explicit CorvClient(CorvClientConfiguration configuration = CorvClientConfiguration()) : configuration_(std::move(configuration)) {}

    const CorvClientConfiguration& configuration() const { return configuration_; }

    // The base URL's path without its trailing slashes, then "/v1" and `path` (already escaped,
    // beginning with "/"), then the query items when there are any. Throws
    // HttpTransportError::malformedURL for a base that is no absolute http(s) URL.
    std::string url(std::string_view path, const CorvQueryItems& query = {}) const;

    // One exchange; `body` is JSON bytes. Returns only for a status in 200-299.
    Task<CorvHTTPAnswer> request(std::string method, std::string path, CorvQueryItems query = {},
                                 std::optional<std::string> body = std::nullopt) const;

    // Control plane.
    Task<CorvHealth> health() const override;
    Task<CorvAuthStatus> authStatus() const override;
    Task<CorvAuthResult> authorize(CorvAuthRequest request) const override;
    Task<void> shutdown() const override;

    // Spaces, types and properties.
    Task<std::vector<CorvSpaceInfo>> spaces(std::optional<std::string> status = std::nullopt) const;
    Task<CorvSpaceInfo> createSpace(CorvSpaceCreateRequest request) const;
    Task<CorvSpaceInfo> space(std::string id) const;
    Task<void> updateSpace(std::string id, CorvSpaceUpdateRequest request) const;
    Task<std::vector<CorvTypeInfo>> types(std::string spaceId) const;
    // The new type's id.
    Task<std::string> createType(std::string spaceId, CorvTypeCreateRequest request) const;
    Task<CorvTypeInfo> type(std::string spaceId, std::string typeId) const;
    Task<std::vector<CorvPropertyDef>> properties(std::string spaceId, std::string typeId) const;
    // The new property's id.
    Task<std::string> addProperty(std::string spaceId, std::string typeId, CorvPropertyCreateRequest request) const;
    Task<void> patchProperty(std::string spaceId, std::string typeId, std::string propId, CorvPropertyPatchRequest request) const;
    Task<void> removeProperty(std::string spaceId, std::string typeId, std::string propId) const;

    // Objects, queries, modifications, Markdown and search.
    // The new object's id.
    Task<std::string> createObject(std::string spaceId, CorvObjectCreateRequest request) const;
    Task<CorvQueryResponse> queryObjects(std::string spaceId, CorvQueryRequest request) const;
    Task<CorvModifyResult> modify(std::string spaceId, CorvModifyRequest request) const;
    // The object's "record", or the JSON null when the answer has none.
    Task<CorvJSONValue> propertyValues(std::string spaceId, std::string objectId) const;
    Task<CorvModifyResult> setProperties(std::string spaceId, std::string objectId, std::string typeId, CorvJSONValue::Object patch) const;
    Task<std::string> markdown(std::string spaceId, std::string objectId) const;
    // Replaces the document.
    Task<CorvMarkdownSetResult> setMarkdown(std::string spaceId, std::string objectId, std::string content) const;
    Task<CorvMarkdownSetResult> editMarkdown(std::string spaceId, std::string objectId, std::vector<CorvMarkdownEdit> edits) const;
    // Adds to the document's end.
    Task<CorvMarkdownSetResult> appendMarkdown(std::string spaceId, std::string objectId, std::string content) const;
    Task<CorvSearchResponse> search(std::string spaceId, CorvSearchRequest request) const;

    // Dataset queries and chat messages.
    Task<CorvQueryResponse> queryDataset(std::string spaceId, std::string objectId, std::string dataset, CorvSubscribeRequest request) const;
    Task<CorvModifyResult> sendChatMessage(std::string spaceId, std::string chatObjectId, CorvChatSendRequest request) const;

    // Query subscriptions: the request is on the wire when these return. They throw only when the
    // URL or the body cannot be built; every later failure ends the subscription's events.
    CorvSubscription subscribeObjects(const std::string& spaceId, const CorvSubscribeRequest& request) const;
    CorvSubscription subscribeDataset(const std::string& spaceId, const std::string& objectId, const std::string& dataset,
                                      const CorvSubscribeRequest& request) const;

private:
    CorvSubscription openSubscription(const std::string& path, const nlohmann::json& body) const;

    CorvClientConfiguration configuration_;
};

}  // namespace tandrel
