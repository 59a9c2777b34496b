#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CorvKit/CorvJSONCoding.hpp"
#include "CorvKit/CorvJSONValue.hpp"

// The bodies exchanged about spaces. Every field but the id is carried as the server sends it.
namespace tandrel {

struct CorvSpaceInfo {
    struct PushKeys {
        std::optional<std::string> spaceKey;
        std::optional<std::string> encKey;
        std::optional<std::string> encKeyId;

        static PushKeys fromJSON(const CorvJSONObjectReader& reader);
        bool operator==(const PushKeys&) const = default;
    };

    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> status;
    std::optional<std::string> type;
    std::optional<std::string> spaceType;
    std::optional<std::string> ownRole;
    std::optional<std::string> author;
    std::optional<std::string> createdAt;
    std::optional<std::string> iconCid;
    std::optional<std::string> generalChatObjectId;
    std::optional<std::string> agentConfigObjectId;
    std::optional<std::string> agentSecretsObjectId;
    std::optional<std::string> spaceIndexObjectId;
    std::optional<CorvJSONValue::Object> settings;
    std::optional<PushKeys> push;

    static CorvSpaceInfo fromJSON(const CorvJSONObjectReader& reader);
    bool operator==(const CorvSpaceInfo&) const = default;
};

struct CorvSpaceListResponse {
    std::optional<std::vector<CorvSpaceInfo>> spaces;
    static CorvSpaceListResponse fromJSON(const CorvJSONObjectReader& reader);
};

struct CorvSpaceCreateRequest {
    std::optional<std::string> name;
    std::optional<std::string> iconCid;
    std::optional<std::string> spaceType;

    nlohmann::json toJSON() const;
    bool operator==(const CorvSpaceCreateRequest&) const = default;
};

struct CorvSpaceUpdateRequest {
    std::optional<std::string> name;
    std::optional<std::string> iconCid;

    nlohmann::json toJSON() const;
    bool operator==(const CorvSpaceUpdateRequest&) const = default;
};

}  // namespace tandrel
