#include <gtest/gtest.h>

#include <cmath>

#include "TandrelApp/CloudLLMAccess/OpenAILogoShape.hpp"

namespace tandrel {
namespace {

// The design point of an element, mapped back to the 24-unit grid of a rectangle.
QPointF designPoint(const QPainterPath& path, int index, double width, double height) {
    const QPainterPath::Element element = path.elementAt(index);
    return {element.x * 24 / width, element.y * 24 / height};
}

TEST(OpenAILogoShape, ScalesTheDesignGridIntoTheRectangle) {
    const OpenAILogoShape shape;
    const QPainterPath design = shape.path(QRectF(0, 0, 24, 24));
    // The hexagon is the last subpath: its six vertices as designed.
    const int hexagonStart = design.elementCount() - 7;
    EXPECT_NEAR(design.elementAt(hexagonStart).x, 9.4041, 1e-9);
    EXPECT_NEAR(design.elementAt(hexagonStart).y, 10.4976, 1e-9);
    EXPECT_NEAR(design.elementAt(hexagonStart + 4).x, 12.0156, 1e-9);
    EXPECT_NEAR(design.elementAt(hexagonStart + 4).y, 14.9967, 1e-9);

    struct Frame {
        double x, y, width, height;
    };
    for (const Frame frame : {Frame{0, 0, 10, 10}, Frame{5, 7, 48, 24}}) {
        const QPainterPath scaled = shape.path(QRectF(frame.x, frame.y, frame.width, frame.height));
        ASSERT_EQ(scaled.elementCount(), design.elementCount());
        for (int index = 0; index < design.elementCount(); ++index) {
            const QPointF mapped = designPoint(scaled, index, frame.width, frame.height);
            EXPECT_NEAR(mapped.x(), design.elementAt(index).x, 1e-9);
            EXPECT_NEAR(mapped.y(), design.elementAt(index).y, 1e-9);
        }
    }
    EXPECT_NEAR(shape.path(QRectF(0, 0, 48, 24)).elementAt(hexagonStart).x, 2 * 9.4041, 1e-9);
    EXPECT_NEAR(shape.path(QRectF(0, 0, 48, 24)).elementAt(hexagonStart).y, 10.4976, 1e-9);
}

TEST(OpenAILogoShape, TheBandsAndTheHexagonAreHolesInTheInk) {
    const QPainterPath design = OpenAILogoShape().path(QRectF(0, 0, 24, 24));
    EXPECT_EQ(design.fillRule(), Qt::WindingFill);
    EXPECT_FALSE(design.contains(QPointF(12, 12)));    // the hexagon
    EXPECT_FALSE(design.contains(QPointF(19, 12)));    // the band at 0 degrees
    EXPECT_FALSE(design.contains(QPointF(12 + 7 * std::cos(M_PI / 3), 12 + 7 * std::sin(M_PI / 3))));
    EXPECT_TRUE(design.contains(QPointF(12 + 7 * std::cos(M_PI / 6), 12 + 7 * std::sin(M_PI / 6))));  // between bands
    EXPECT_TRUE(design.contains(QPointF(23.5, 12)));   // the ring outside the bands
    EXPECT_FALSE(design.contains(QPointF(0.5, 0.5)));  // outside the outline
}

}  // namespace
}  // namespace tandrel
