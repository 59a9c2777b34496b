#include "CorvKit/CorvObjectModels.hpp"

namespace tandrel {

nlohmann::json CorvObjectNav::toJSON() const {
    CorvJSONObjectWriter writer;
    writer.putIfPresent("type", type).putIfPresent("parentId", parentId).putIfPresent("pos", pos);
    return std::move(writer).json();
}

nlohmann::json CorvObjectCreateRequest::toJSON() const {
    CorvJSONObjectWriter writer;
    writer.put("types", types).putIfPresent("initialProperties", initialProperties).putIfPresent("nav", nav);
    return std::move(writer).json();
}

CorvObjectCreateResponse CorvObjectCreateResponse::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.required<std::string>("objectId")};
}

nlohmann::json CorvQueryRequest::toJSON() const {
    CorvJSONObjectWriter writer;
    writer.putIfPresent("filter", filter)
        .putIfPresent("sort", sort)
        .putIfPresent("limit", limit)
        .putIfPresent("offset", offset)
        .putIfPresent("includeTotal", includeTotal);
    return std::move(writer).json();
}

CorvQueryResponse CorvQueryResponse::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.orEmpty<std::vector<CorvJSONValue>>("records"), reader.optional<std::int64_t>("total"),
            reader.optional<bool>("hasNext")};
}

nlohmann::json CorvModifyOp::toJSON() const {
    CorvJSONObjectWriter writer;
    writer.put("type", type).put("path", path).putIfPresent("value", value);
    return std::move(writer).json();
}

nlohmann::json CorvRecordModify::toJSON() const {
    CorvJSONObjectWriter writer;
    writer.putIfPresent("id", id).putIfPresent("upsert", upsert).put("ops", ops);
    return std::move(writer).json();
}

nlohmann::json CorvModifyRequest::toJSON() const {
    CorvJSONObjectWriter writer;
    writer.putIfPresent("objectId", objectId)
        .putIfPresent("dataset", dataset)
        .putIfPresent("scope", scope)
        .put("records", records)
        .putIfPresent("traceIds", traceIds);
    return std::move(writer).json();
}

CorvModifyResult::Rejection CorvModifyResult::Rejection::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.optional<std::int64_t>("recordIndex"), reader.optional<std::string>("recordId"),
            reader.optional<std::int64_t>("opIndex"), reader.optional<std::string>("reason")};
}

CorvModifyResult CorvModifyResult::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.optional<std::string>("versionId"), reader.optional<std::string>("changeId"),
            reader.optional<std::vector<std::string>>("recordIds"), reader.optional<std::vector<Rejection>>("rejections")};
}

}  // namespace tandrel
