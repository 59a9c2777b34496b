#include "TandrelApp/CloudLLMAccess/OpenAILogoShape.hpp"

#include <array>
#include <cmath>
#include <numbers>

namespace tandrel {
namespace {

// The control distance of a quarter circle drawn as one cubic Bezier.
constexpr double kappa = 0.5522847498307936;
constexpr double centre = 12;
constexpr double outlineRadius = 11.83;
// Each band runs along a radius, its centroid 7 units out, clear of the hexagon and the outline.
constexpr double bandInner = 4.4;
constexpr double bandOuter = 9.6;
constexpr double bandHalfWidth = 1.5;
constexpr std::array<double, 6> bandAngles = {60, 120, 180, 0, 300, 240};
constexpr std::array<QPointF, 6> hexagon = {QPointF(9.4041, 10.4976), QPointF(12.0061, 8.9978), QPointF(14.613, 10.4976),
                                            QPointF(14.613, 13.497),  QPointF(12.0156, 14.9967), QPointF(9.4089, 13.497)};

struct Grid {
    double sx;
    double sy;
    QPointF operator()(QPointF design) const { return {design.x() * sx, design.y() * sy}; }
};

void quarterArc(QPainterPath& path, const Grid& grid, QPointF middle, double radius, QPointF from, QPointF to) {
    const QPointF start = middle + from * radius;
    const QPointF end = middle + to * radius;
    path.cubicTo(grid(start + to * (kappa * radius)), grid(end + from * (kappa * radius)), grid(end));
}

}  // namespace

QPainterPath OpenAILogoShape::path(const QRectF& rect) const {
    const Grid grid{rect.width() / 24, rect.height() / 24};
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);

    // The outline, counter-clockwise on screen: right, top, left, bottom.
    const QPointF middle(centre, centre);
    const QPointF right(1, 0);
    const QPointF up(0, -1);
    path.moveTo(grid(middle + right * outlineRadius));
    quarterArc(path, grid, middle, outlineRadius, right, up);
    quarterArc(path, grid, middle, outlineRadius, up, -right);
    quarterArc(path, grid, middle, outlineRadius, -right, -up);
    quarterArc(path, grid, middle, outlineRadius, -up, right);
    path.closeSubpath();

    // The bands, clockwise on screen: out along one side, round the outer end, back, round the inner end.
    for (const double degrees : bandAngles) {
        const double radians = degrees * std::numbers::pi / 180;
        const QPointF along(std::cos(radians), std::sin(radians));
        const QPointF across(-along.y(), along.x());
        const QPointF inner = middle + along * bandInner;
        const QPointF outer = middle + along * bandOuter;
        path.moveTo(grid(inner - across * bandHalfWidth));
        path.lineTo(grid(outer - across * bandHalfWidth));
        quarterArc(path, grid, outer, bandHalfWidth, -across, along);
        quarterArc(path, grid, outer, bandHalfWidth, along, across);
        path.lineTo(grid(inner + across * bandHalfWidth));
        quarterArc(path, grid, inner, bandHalfWidth, across, -along);
        quarterArc(path, grid, inner, bandHalfWidth, -along, -across);
        path.closeSubpath();
    }

    // The centre hexagon, clockwise on screen.
    path.moveTo(grid(hexagon.front()));
    for (std::size_t index = 1; index < hexagon.size(); ++index) {
        path.lineTo(grid(hexagon[index]));
    }
    path.closeSubpath();
    return path;
}

}  // namespace tandrel
