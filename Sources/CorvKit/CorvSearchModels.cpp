#include "CorvKit/CorvSearchModels.hpp"

namespace tandrel {

nlohmann::json CorvSearchRequest::toJSON() const {
    CorvJSONObjectWriter writer;
    writer.put("query", query)
        .putIfPresent("scopes", scopes)
        .putIfPresent("limit", limit)
        .putIfPresent("mode", mode)
        .putIfPresent("require", require)
        .putIfPresent("exclude", exclude);
    return std::move(writer).json();
}

CorvSearchHit CorvSearchHit::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.optional<std::string>("scope"),    reader.optional<std::string>("objectId"), reader.optional<std::string>("dataset"),
            reader.optional<std::string>("recordId"), reader.optional<std::string>("data"),     reader.optional<double>("score")};
}

CorvSearchResponse CorvSearchResponse::fromJSON(const CorvJSONObjectReader& reader) {
    CorvSearchResponse response{reader.orEmpty<std::vector<CorvSearchHit>>("hits"), reader.optional<std::string>("mode"), std::nullopt};
    try {
        response.vectorStatus = reader.optional<CorvVectorStatus>("vectorStatus");
    } catch (const CorvDecodingFailure&) {
        // An unknown report on the vector side leaves it absent; the hits still count.
    }
    return response;
}

}  // namespace tandrel
