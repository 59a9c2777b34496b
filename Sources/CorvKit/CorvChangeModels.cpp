#include "CorvKit/CorvChangeModels.hpp"

namespace tandrel {

CorvChangedRecord CorvChangedRecord::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.optional<std::string>("id"), reader.optional<CorvJSONValue>("doc"), reader.optional<CorvJSONValue>("ops")};
}

CorvRemovedRecord CorvRemovedRecord::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.required<std::string>("id"), reader.optional<std::string>("reason")};
}

CorvChangeBatch CorvChangeBatch::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.optional<std::string>("versionId"), reader.orEmpty<std::vector<CorvChangedRecord>>("added"),
            reader.orEmpty<std::vector<CorvChangedRecord>>("updated"), reader.orEmpty<std::vector<CorvRemovedRecord>>("removed")};
}

}  // namespace tandrel
