#include "TandrelApp/Configuration/WindowFrame.hpp"

namespace tandrel {

std::optional<WindowFrame> WindowFrame::fromJSON(const Json& value) {
    WindowFrame frame;
    if (!value.is_object() || !assignJSONMember(frame.x, value, "x") || !assignJSONMember(frame.y, value, "y") ||
        !assignJSONMember(frame.width, value, "width") || !assignJSONMember(frame.height, value, "height")) {
        return std::nullopt;
    }
    return frame;
}

Json WindowFrame::toJSON() const { return {{"x", x}, {"y", y}, {"width", width}, {"height", height}}; }

std::optional<CGPointCodable> CGPointCodable::fromJSON(const Json& value) {
    CGPointCodable point;
    if (value.is_array()) {
        const auto x = value.size() >= 2 ? JSONCoding<double>::decode(value[0]) : std::nullopt;
        const auto y = value.size() >= 2 ? JSONCoding<double>::decode(value[1]) : std::nullopt;
        if (!x || !y) {
            return std::nullopt;
        }
        point.x = *x;
        point.y = *y;
        return point;
    }
    if (!value.is_object() || !assignJSONMember(point.x, value, "x") || !assignJSONMember(point.y, value, "y")) {
        return std::nullopt;
    }
    return point;
}

Json CGPointCodable::toJSON() const { return {{"x", x}, {"y", y}}; }

}  // namespace tandrel
