#include "CorvKit/CorvSpaceModels.hpp"

namespace tandrel {

CorvSpaceInfo::PushKeys CorvSpaceInfo::PushKeys::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.optional<std::string>("spaceKey"), reader.optional<std::string>("encKey"), reader.optional<std::string>("encKeyId")};
}

CorvSpaceInfo CorvSpaceInfo::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.required<std::string>("id"),
            reader.optional<std::string>("name"),
            reader.optional<std::string>("status"),
            reader.optional<std::string>("type"),
            reader.optional<std::string>("spaceType"),
            reader.optional<std::string>("ownRole"),
            reader.optional<std::string>("author"),
            reader.optional<std::string>("createdAt"),
            reader.optional<std::string>("iconCid"),
            reader.optional<std::string>("generalChatObjectId"),
            reader.optional<std::string>("agentConfigObjectId"),
            reader.optional<std::string>("agentSecretsObjectId"),
            reader.optional<std::string>("spaceIndexObjectId"),
            reader.optional<CorvJSONValue::Object>("settings"),
            reader.optional<PushKeys>("push")};
}

CorvSpaceListResponse CorvSpaceListResponse::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.optional<std::vector<CorvSpaceInfo>>("spaces")};
}

nlohmann::json CorvSpaceCreateRequest::toJSON() const {
    CorvJSONObjectWriter writer;
    writer.putIfPresent("name", name).putIfPresent("iconCid", iconCid).putIfPresent("spaceType", spaceType);
    return std::move(writer).json();
}

nlohmann::json CorvSpaceUpdateRequest::toJSON() const {
    CorvJSONObjectWriter writer;
    writer.putIfPresent("name", name).putIfPresent("iconCid", iconCid);
    return std::move(writer).json();
}

}  // namespace tandrel
