#pragma once

#include <QPainterPath>
#include <QRectF>

namespace tandrel {

// The small mark beside the ChatGPT account controls, filled with the current foreground colour.
// Our own neutral mark on a 24 x 24 design grid (y down): a round outline with six radial bands and
// a point-up hexagon at its centre cut out. The outline runs one way and the holes the other, so
// that a non-zero winding fill leaves the holes empty. A design point (x, y) maps to
// (x * width / 24, y * height / 24): the axes scale independently and the rectangle's origin is
// not added. Stateless; any thread.
class OpenAILogoShape {
public:
    QPainterPath path(const QRectF& rect) const;
};

}  // namespace tandrel
