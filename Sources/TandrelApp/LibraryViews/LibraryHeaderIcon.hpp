#pragma once

#include <QColor>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QString>

namespace tandrel {

// The two glyphs of the library's header controls, on a grid of 16 by 16 units (one unit is a
// sixteenth of the rectangle's shorter side, measured from its top-left corner).
struct LibraryHeaderIconShapes {
    // Twelve rounded rectangles: the page, the field cut out of it (even-odd) and ten day dots.
    static QPainterPath calendar(const QRectF& rect);
    // Four open strokes: an up arrow on the right, a down arrow on the left.
    static QPainterPath sort(const QRectF& rect);
    // The sort glyph's stroke width: 1.1 units of a `size`-point square.
    static qreal sortLineWidth(qreal size) { return size * 0.06875; }
};

// One of the glyphs drawn in `color`: "calendar" filled even-odd, "sort" stroked with round caps
// and joins. Main thread only.
class LibraryHeaderIcon : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString shape READ shape WRITE setShape NOTIFY shapeChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit LibraryHeaderIcon(QQuickItem* parent = nullptr);

    QString shape() const { return shape_; }
    void setShape(const QString& shape);
    QColor color() const { return color_; }
    void setColor(const QColor& color);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void shapeChanged();
    void colorChanged();

private:
    QString shape_;
    QColor color_;
};

}  // namespace tandrel
