#include "CorvKit/CorvMarkdownModels.hpp"

namespace tandrel {

CorvMarkdownContent CorvMarkdownContent::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.required<std::string>("content")};
}

nlohmann::json CorvMarkdownContent::toJSON() const { return std::move(CorvJSONObjectWriter().put("content", content)).json(); }

nlohmann::json CorvMarkdownEdit::toJSON() const {
    CorvJSONObjectWriter writer;
    writer.put("oldText", oldText).put("newText", newText).putIfPresent("replaceAll", replaceAll);
    return std::move(writer).json();
}

nlohmann::json CorvMarkdownEditRequest::toJSON() const { return std::move(CorvJSONObjectWriter().put("edits", edits)).json(); }

CorvMarkdownSetResult CorvMarkdownSetResult::fromJSON(const CorvJSONObjectReader& reader) {
    return {reader.orEmpty<std::vector<std::string>>("inserted"), reader.orEmpty<std::vector<std::string>>("updated"),
            reader.orEmpty<std::vector<std::string>>("deleted"), reader.orEmpty<std::int64_t>("unchanged")};
}

}  // namespace tandrel
