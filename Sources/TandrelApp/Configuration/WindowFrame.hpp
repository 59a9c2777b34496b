#pragma once

#include <optional>

#include "TandrelApp/Configuration/JSONCoding.hpp"

namespace tandrel {

// The saved frame of the main window. Plain value; any thread.
struct WindowFrame {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const WindowFrame&) const = default;

    // The object {"x", "y", "width", "height"}, all four required.
    static std::optional<WindowFrame> fromJSON(const Json& value);
    Json toJSON() const;
};

// A storable screen point. Plain value; any thread.
struct CGPointCodable {
    double x = 0;
    double y = 0;

    bool operator==(const CGPointCodable&) const = default;

    // Read as the array [x, y]; only a value that is not an array at all is read as the object
    // {"x", "y"} (both required).
    static std::optional<CGPointCodable> fromJSON(const Json& value);
    // Written as the object {"x", "y"}.
    Json toJSON() const;
};

}  // namespace tandrel
