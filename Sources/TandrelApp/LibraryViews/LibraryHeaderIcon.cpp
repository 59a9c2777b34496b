#include "TandrelApp/LibraryViews/LibraryHeaderIcon.hpp"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <array>

namespace tandrel {

namespace {

struct HeaderIconRoundedRect {
    qreal x, y, width, height, radius;
};

constexpr std::array<HeaderIconRoundedRect, 12> headerCalendarRects{{
    {1.25, 1.5, 13.5, 13, 2.5},
    {2.35, 5.6, 11.3, 7.8, 1.3},
    {4.5, 9, 1, 1, 0.25},
    {4.5, 10.984, 1, 1, 0.25},
    {6.5, 7.016, 1, 1, 0.25},
    {6.5, 9, 1, 1, 0.25},
    {6.5, 10.984, 1, 1, 0.25},
    {8.5, 7.016, 1, 1, 0.25},
    {8.5, 9, 1, 1, 0.25},
    {8.5, 10.984, 1, 1, 0.25},
    {10.5, 7.016, 1, 1, 0.25},
    {10.5, 9, 1, 1, 0.25},
}};

qreal headerIconUnit(const QRectF& rect) { return std::min(rect.width(), rect.height()) * 0.0625; }

}  // namespace

QPainterPath LibraryHeaderIconShapes::calendar(const QRectF& rect)
{
    const qreal u = headerIconUnit(rect);
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    for (const HeaderIconRoundedRect& r : headerCalendarRects) {
        path.addRoundedRect(QRectF(rect.left() + r.x * u, rect.top() + r.y * u, r.width * u, r.height * u), r.radius * u,
                            r.radius * u);
    }
    return path;
}

QPainterPath LibraryHeaderIconShapes::sort(const QRectF& rect)
{
    const qreal u = headerIconUnit(rect);
    const auto at = [&](qreal x, qreal y) { return QPointF(rect.left() + x * u, rect.top() + y * u); };
    QPainterPath path;
    path.moveTo(at(11.5, 12));
    path.lineTo(at(11.5, 3));
    path.moveTo(at(14.25, 5.75));
    path.lineTo(at(11.5, 3));
    path.lineTo(at(8.75, 5.75));
    path.moveTo(at(4.5, 4));
    path.lineTo(at(4.5, 13));
    path.moveTo(at(7.25, 10.25));
    path.lineTo(at(4.5, 13));
    path.lineTo(at(1.75, 10.25));
    return path;
}

LibraryHeaderIcon::LibraryHeaderIcon(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void LibraryHeaderIcon::setShape(const QString& shape)
{
    if (shape_ != shape) {
        shape_ = shape;
        Q_EMIT shapeChanged();
        update();
    }
}

void LibraryHeaderIcon::setColor(const QColor& color)
{
    if (color_ != color) {
        color_ = color;
        Q_EMIT colorChanged();
        update();
    }
}

void LibraryHeaderIcon::paint(QPainter* painter)
{
    const qreal size = std::min(width(), height());
    const QRectF square((width() - size) / 2, (height() - size) / 2, size, size);
    painter->setRenderHint(QPainter::Antialiasing);
    if (shape_ == QLatin1String("calendar")) {
        painter->fillPath(LibraryHeaderIconShapes::calendar(square), color_);
    } else if (shape_ == QLatin1String("sort")) {
        QPen pen(color_, LibraryHeaderIconShapes::sortLineWidth(size), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        painter->strokePath(LibraryHeaderIconShapes::sort(square), pen);
    }
}

}  // namespace tandrel
