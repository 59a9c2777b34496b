#include "TandrelApp/ComingUp/ComingUpViews.hpp"

#include <QIcon>
#include <QQmlEngine>
#include <QQuickImageProvider>

namespace tandrel {

namespace {

// The icon of the theme by its freedesktop name; an empty picture when the theme has none.
class ThemeIconProvider final : public QQuickImageProvider {
public:
    ThemeIconProvider() : QQuickImageProvider(QQuickImageProvider::Pixmap) {}

    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override
    {
        const QSize wanted = requestedSize.isValid() ? requestedSize : QSize(16, 16);
        QPixmap pixmap = QIcon::fromTheme(id).pixmap(wanted);
        if (pixmap.isNull()) {
            pixmap = QPixmap(wanted);
            pixmap.fill(Qt::transparent);
        }
        if (size != nullptr) {
            *size = pixmap.size();
        }
        return pixmap;
    }
};

}  // namespace

void installComingUpViews(QQmlEngine& engine) { engine.addImageProvider(QStringLiteral("theme"), new ThemeIconProvider); }

}  // namespace tandrel
