#include "CorvKit/CorvStreamModels.hpp"

namespace tandrel {

nlohmann::json CorvSubscribeRequest::toJSON() const {
    CorvJSONObjectWriter writer;
    writer.putIfPresent("filter", filter)
        .putIfPresent("sort", sort)
        .putIfPresent("limit", limit)
        .putIfPresent("offset", offset)
        .putIfPresent("includeTotal", includeTotal)
        .putIfPresent("mailboxCapacity", mailboxCapacity)
        .putIfPresent("driftBudgetPercent", driftBudgetPercent);
    return std::move(writer).json();
}

nlohmann::json CorvDatasetQueryBody::toJSON() const {
    nlohmann::json json = request.toJSON();
    json["objectId"] = objectId;
    json["dataset"] = dataset;
    return json;
}

nlohmann::json CorvChatAgentMeta::toJSON() const {
    CorvJSONObjectWriter writer;
    writer.put("name", name).putIfPresent("debugLink", debugLink).put("done", done);
    return std::move(writer).json();
}

nlohmann::json CorvChatAttachment::toJSON() const {
    CorvJSONObjectWriter writer;
    writer.put("type", type).put("link", link);
    return std::move(writer).json();
}

nlohmann::json CorvChatSendRequest::toJSON() const {
    CorvJSONObjectWriter writer;
    writer.put("text", text).putIfPresent("replyToMessageId", replyToMessageId).putIfPresent("agent", agent).putIfPresent("attachments", attachments);
    return std::move(writer).json();
}

}  // namespace tandrel
