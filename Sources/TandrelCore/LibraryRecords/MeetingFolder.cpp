#include "TandrelCore/LibraryRecords/MeetingFolder.hpp"

#include "TandrelCore/Foundation/JSONFields.hpp"

namespace tandrel {

namespace {

using json_fields::required;

}  // namespace

nlohmann::ordered_json toJSON(const MeetingFolder& folder) {
    return nlohmann::ordered_json{{"id", folder.id}, {"name", folder.name}, {"createdAt", folder.createdAt}};
}

MeetingFolder meetingFolderFromJSON(const nlohmann::json& json) {
    return {required<std::int64_t>(json, "id"), required<std::string>(json, "name"),
            required<std::string>(json, "createdAt")};
}

}  // namespace tandrel
