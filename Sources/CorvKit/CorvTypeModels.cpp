#include "CorvKit/CorvTypeModels.hpp"

namespace tandrel {

CorvTypeInfo CorvTypeInfo::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.required<std::string>("id"), reader.optional<std::string>("name"), reader.optional<std::string>("xKey"),
            reader.optional<bool>("builtIn"), reader.optional<std::string>("iconCid")};
}

CorvTypesListResponse CorvTypesListResponse::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.optional<std::vector<CorvTypeInfo>>("types")};
}

nlohmann::json CorvTypeCreateRequest::toJSON() const {
    CorvJSONObjectWriter writer;
    writer.put("xKey", xKey).putIfPresent("name", name).putIfPresent("description", description).putIfPresent("iconCid", iconCid);
    return std::move(writer).json();
}

CorvTypeCreateResponse CorvTypeCreateResponse::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.required<std::string>("typeId")};
}

CorvPropertyOption CorvPropertyOption::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.optional<std::string>("name"), reader.optional<std::string>("color"), reader.optional<std::string>("pos"),
            reader.optional<CorvStringMap>("meta")};
}

nlohmann::json CorvPropertyOption::toJSON() const {
    CorvJSONObjectWriter writer;
    writer.putIfPresent("name", name).putIfPresent("color", color).putIfPresent("pos", pos).putIfPresent("meta", meta);
    return std::move(writer).json();
}

CorvPropertyFormat CorvPropertyFormat::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.optional<std::string>("type"), reader.optional<std::string>("ui"),
            // A null filter reads as absent, as every optional member does.
            reader.optional<CorvJSONValue>("filter"), reader.optional<std::map<std::string, CorvPropertyOption>>("options"),
            reader.optional<CorvStringMap>("meta")};
}

nlohmann::json CorvPropertyFormat::toJSON() const {
    CorvJSONObjectWriter writer;
    writer.putIfPresent("type", type).putIfPresent("ui", ui).putIfPresent("filter", filter).putIfPresent("options", options).putIfPresent("meta", meta);
    return std::move(writer).json();
}

CorvPropertyDef CorvPropertyDef::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.optional<std::string>("id"),
            reader.optional<std::string>("name"),
            reader.optional<std::string>("xKey"),
            reader.optional<std::string>("xKind"),
            reader.optional<std::string>("kind"),
            reader.optional<std::string>("scope"),
            reader.optional<CorvStringMap>("meta"),
            reader.optional<CorvPropertyFormat>("format"),
            reader.optional<std::vector<std::string>>("required")};
}

CorvPropertiesListResponse CorvPropertiesListResponse::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.optional<std::vector<CorvPropertyDef>>("properties")};
}

nlohmann::json CorvPropertyCreateRequest::toJSON() const {
    CorvJSONObjectWriter writer;
    writer.putIfPresent("name", name)
        .putIfPresent("xKey", xKey)
        .putIfPresent("kind", kind)
        .putIfPresent("scope", scope)
        .putIfPresent("meta", meta)
        .putIfPresent("format", format);
    return std::move(writer).json();
}

CorvPropertyCreateResponse CorvPropertyCreateResponse::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.required<std::string>("propId")};
}

nlohmann::json CorvPropertyPatchRequest::toJSON() const {
    CorvJSONObjectWriter writer;
    writer.putIfPresent("set", set).putIfPresent("unset", unset);
    return std::move(writer).json();
}

CorvPropertiesGetResponse CorvPropertiesGetResponse::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.optional<CorvJSONValue>("record")};
}

nlohmann::json CorvPropertiesSetRequest::toJSON() const { return std::move(CorvJSONObjectWriter().put("patch", patch)).json(); }

}  // namespace tandrel
