#include "TandrelApp/Application/MeetingPreparationWindow.hpp"

#include <QGuiApplication>
#include <QQuickView>
#include <QScreen>

namespace tandrel {

namespace {

constexpr int topMargin = 48;

}  // namespace

MeetingPreparationWindow::MeetingPreparationWindow(const AppState& state, std::function<void()> cancelMeetingPreparation)
    : banner_(state, std::move(cancelMeetingPreparation))
{
    QObject::connect(&banner_, &MeetingPreparationBanner::changed, &banner_, [this] { follow(); });
    follow();
}

MeetingPreparationWindow::~MeetingPreparationWindow() = default;

void MeetingPreparationWindow::follow()
{
    if (!banner_.shown()) {
        if (window_) {
            window_->hide();
        }
        return;
    }
    if (!window_) {
        window_ = std::make_unique<QQuickView>();
        window_->setTitle(QString::fromLatin1(MeetingPreparationBanner::titleText));
        window_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        window_->setColor(Qt::transparent);
        window_->setResizeMode(QQuickView::SizeViewToRootObject);
        window_->setInitialProperties({{QStringLiteral("banner"), QVariant::fromValue(static_cast<QObject*>(&banner_))}});
        window_->setSource(QUrl(QStringLiteral("qrc:/velloro/MeetingPreparationBanner.qml")));
    }
    if (!window_->isVisible()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            window_->setPosition(area.center().x() - window_->width() / 2, area.top() + topMargin);
        }
        window_->show();
    }
}

}  // namespace tandrel
