#pragma once

#include <QImage>
#include <QQuickItem>
#include <QQuickView>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <string>

#include "TandrelApp/Application/ApplicationTestSupport.hpp"
#include "TandrelApp/ComingUp/ComingUpViews.hpp"

namespace tandrel::testing {

// A QML view of the resources, drawn offscreen in software, loaded with its required properties
// and shown at a size; `error` holds the load's first error when it did not load.
struct OffscreenView {
    std::unique_ptr<QQuickView> view;
    std::string error;

    OffscreenView(const QString& source, const QVariantMap& properties, QSize size)
    {
        offscreenApplication();
        view = std::make_unique<QQuickView>();
        installComingUpViews(*view->engine());
        view->setInitialProperties(properties);
        view->setSource(QUrl(source));
        if (view->status() != QQuickView::Ready) {
            error = view->errors().value(0).toString().toStdString();
            return;
        }
        view->resize(size);
        view->show();
    }
    QQuickItem* item(const char* objectName) const { return view->rootObject()->findChild<QQuickItem*>(QString::fromLatin1(objectName)); }
};

// Whether anything darker than the light background was drawn.
inline bool drawsSomething(const QImage& picture)
{
    for (int y = 0; y < picture.height(); y += 2) {
        for (int x = 0; x < picture.width(); x += 2) {
            if (picture.pixelColor(x, y).lightness() < 128) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace tandrel::testing
