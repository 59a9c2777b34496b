#include "TandrelApp/Application/DatabaseRecoveryWindowController.hpp"

#include <QQmlContext>
#include <QQuickView>

namespace tandrel {

DatabaseRecoveryWindowController::DatabaseRecoveryWindowController(AppState& state, std::function<void()> retry,
                                                                   std::function<void()> quit)
    : model_(state, std::move(retry), std::move(quit))
{
}

DatabaseRecoveryWindowController::~DatabaseRecoveryWindowController() = default;

void DatabaseRecoveryWindowController::show()
{
    if (!window_) {
        window_ = std::make_unique<QQuickView>();
        window_->setTitle(QStringLiteral("Velloro Library"));
        window_->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint);
        window_->rootContext()->setContextProperty(QStringLiteral("recovery"), &model_);
        window_->setResizeMode(QQuickView::SizeRootObjectToView);
        window_->setSource(QUrl(QStringLiteral("qrc:/velloro/DatabaseRecoveryView.qml")));
        window_->resize(480, 380);
        window_->setMinimumSize(QSize(440, 260));
    }
    window_->show();
    window_->raise();
    window_->requestActivate();
}

void DatabaseRecoveryWindowController::orderOut()
{
    if (window_) {
        window_->hide();
    }
}

}  // namespace tandrel
