#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CorvKit/CorvJSONCoding.hpp"
#include "CorvKit/CorvJSONValue.hpp"

// The request bodies of query subscriptions, dataset queries and chat messages.
namespace tandrel {

struct CorvSubscribeRequest {
    std::optional<CorvJSONValue::Object> filter;
    std::optional<std::vector<std::string>> sort;
    std::optional<std::int64_t> limit;
    std::optional<std::int64_t> offset;
    std::optional<bool> includeTotal;
    std::optional<std::int64_t> mailboxCapacity;
    std::optional<std::int64_t> driftBudgetPercent;

    nlohmann::json toJSON() const;
    bool operator==(const CorvSubscribeRequest&) const = default;
};

// The flat body of both dataset operations: the object and dataset, then the request's fields.
struct CorvDatasetQueryBody {
    std::string objectId;
    std::string dataset;
    CorvSubscribeRequest request;

    nlohmann::json toJSON() const;
};

struct CorvChatAgentMeta {
    std::string name;
    std::optional<std::string> debugLink;
    // Always written, also when false.
    bool done = false;

    nlohmann::json toJSON() const;
    bool operator==(const CorvChatAgentMeta&) const = default;
};

struct CorvChatAttachment {
    std::string type;
    std::string link;

    nlohmann::json toJSON() const;
    bool operator==(const CorvChatAttachment&) const = default;
};

struct CorvChatSendRequest {
    std::string text;
    std::optional<std::string> replyToMessageId;
    std::optional<CorvChatAgentMeta> agent;
    std::optional<std::map<std::string, CorvChatAttachment>> attachments;

    nlohmann::json toJSON() const;
    bool operator==(const CorvChatSendRequest&) const = default;
};

}  // namespace tandrel
