#include "TandrelApp/MeetingDetection/MeetingNotificationPanel.hpp"

#include <QCursor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>

#include <cmath>

namespace tandrel {

namespace {

const QColor recordRed = QColor::fromRgbF(1.0F, 69.0F / 255.0F, 58.0F / 255.0F, 1.0F);

QFont pillFont() {
    QFont font = QGuiApplication::font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    return font;
}

QFont systemFont(int pixels, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Panel coordinates (origin top-left): the card and the "×" sit like the macOS layout mirrored.
constexpr QRect cardRect{12, 12, 360, 64};
constexpr QRect dismissRect{1, 0, 22, 22};

}  // namespace

class MeetingNotificationPanelWindow final : public QWidget {
public:
    MeetingNotificationPanelWindow(MeetingNotificationPanel& owner, MeetingNotificationContent content)
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                               Qt::BypassWindowManagerHint),
          owner_(owner), content_(std::move(content)) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_DeleteOnClose);
        setFocusPolicy(Qt::NoFocus);
        setMouseTracking(true);
        setFixedSize(MeetingNotificationController::panelWidth, MeetingNotificationController::panelHeight);
        setWindowTitle(QStringLiteral("Meeting notice"));
        ticker_.setInterval(33);
        QObject::connect(&ticker_, &QTimer::timeout, this, [this] { update(); });
    }

    void setCountdown(double share, double secondsToZero, bool running) {
        startShare_ = share;
        secondsToZero_ = secondsToZero;
        running_ = running;
        since_.start();
        running ? ticker_.start() : ticker_.stop();
        update();
    }
    void setDismissVisible(bool visible) {
        dismissVisible_ = visible;
        update();
    }

    // The controller's picture of the pill rectangles, in card coordinates.
    QRect mainPill() const {
        const int w = content_.pillWidth;
        const int x = content_.splitMode ? 360 - w - 26 - 12 : 360 - w - 12;
        return {x, 16, w, 32};
    }
    QRect chevron() const { return {mainPill().right() + 1 - 1, 16, 27, 32}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(cardRect, 14, 14);
        painter.fillPath(card, palette().color(QPalette::Window));
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.drawPath(card);
        painter.save();
        painter.translate(cardRect.topLeft());
        painter.setClipPath(QPainterPath(card.translated(-cardRect.topLeft())));
        painter.setPen(Qt::NoPen);
        painter.setBrush(recordRed);
        painter.drawRoundedRect(QRectF(14, 13, 4, 38), 2, 2);

        const QRect pill = mainPill();
        const int labelWidth = pill.x() - 10 - 28;
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(systemFont(15, QFont::DemiBold));
        painter.drawText(QRect(28, 12, labelWidth, 19), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(painter.font()).elidedText(content_.title, Qt::ElideRight, labelWidth));
        QColor secondary = palette().color(QPalette::WindowText);
        secondary.setAlphaF(0.6F);
        painter.setPen(secondary);
        painter.setFont(systemFont(12, QFont::Normal));
        painter.drawText(QRect(28, 35, labelWidth, 15), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(painter.font()).elidedText(content_.subtitle, Qt::ElideRight, labelWidth));

        QColor pillFill = palette().color(QPalette::WindowText);
        pillFill.setAlphaF(0.06F);
        painter.setBrush(pillFill);
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.drawRoundedRect(pill, 16, 16);
        if (content_.splitMode) {
            painter.drawRoundedRect(chevron(), 16, 16);
            painter.setPen(secondary);
            painter.setFont(systemFont(10, QFont::Medium));
            painter.drawText(chevron(), Qt::AlignCenter, QString(QChar(0x25BE)));
        }
        int textX = pill.x() + 12;
        if (!content_.icon.isNull()) {
            content_.icon.paint(&painter, QRect(pill.x() + 12, pill.y() + 8, 16, 16));
            textX = pill.x() + 33;
        }
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(pillFont());
        painter.drawText(QRect(textX, pill.y(), pill.right() - textX, pill.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         content_.actionLabel);

        // The countdown bar shrinks towards its left end.
        const double elapsed = running_ ? since_.elapsed() / 1000.0 : 0;
        const double share = secondsToZero_ > 0 ? std::max(0.0, startShare_ * (1 - elapsed / secondsToZero_)) : 0;
        QColor bar = palette().color(QPalette::WindowText);
        bar.setAlphaF(0.14F);
        painter.fillRect(QRectF(0, 62, 360 * share, 2), bar);
        painter.restore();

        if (dismissVisible_) {
            painter.setBrush(palette().color(QPalette::Window));
            painter.setPen(QPen(palette().color(QPalette::Mid), 1));
            painter.drawEllipse(dismissRect);
            painter.setPen(secondary);
            painter.setFont(systemFont(15, QFont::Medium));
            painter.drawText(dismissRect, Qt::AlignCenter, QString(QChar(0x00D7)));
        }
    }

    void mouseMoveEvent(QMouseEvent* event) override { updateHover(event->position().toPoint()); }
    void enterEvent(QEnterEvent* event) override { updateHover(event->position().toPoint()); }
    void leaveEvent(QEvent*) override { setHovering(false); }

    void mouseReleaseEvent(QMouseEvent* event) override {
        MeetingNotificationController* controller = owner_.controller;
        if (controller == nullptr || event->button() != Qt::LeftButton) {
            return;
        }
        const QPoint point = event->position().toPoint();
        const QPoint inCard = point - cardRect.topLeft();
        if (dismissVisible_ && dismissRect.contains(point)) {
            controller->click(MeetingNotificationController::Action::dismiss);
        } else if (mainPill().contains(inCard)) {
            controller->click(content_.splitMode ? MeetingNotificationController::Action::joinAndRecord
                                                 : MeetingNotificationController::Action::startRecording);
        } else if (content_.splitMode && chevron().contains(inCard)) {
            QMenu menu;
            menu.addAction(QStringLiteral("Join Only"), [controller] {
                controller->click(MeetingNotificationController::Action::joinOnly);
            });
            menu.addAction(QStringLiteral("Record Only"), [controller] {
                controller->click(MeetingNotificationController::Action::startRecording);
            });
            menu.exec(mapToGlobal(chevron().translated(cardRect.topLeft()).bottomLeft() + QPoint(0, 4)));
        }
    }

private:
    void updateHover(QPoint point) { setHovering(cardRect.contains(point) || dismissRect.contains(point)); }
    void setHovering(bool hovering) {
        if (hovering == hovering_) {
            return;
        }
        hovering_ = hovering;
        if (owner_.controller != nullptr) {
            hovering ? owner_.controller->pointerEntered() : owner_.controller->pointerExited();
        }
    }

    MeetingNotificationPanel& owner_;
    MeetingNotificationContent content_;
    QTimer ticker_;
    QElapsedTimer since_;
    double startShare_ = 1;
    double secondsToZero_ = 0;
    bool running_ = false;
    bool dismissVisible_ = false;
    bool hovering_ = false;
};

MeetingNotificationPanel::~MeetingNotificationPanel() { remove(); }

QWidget* MeetingNotificationPanel::window() const { return window_.data(); }

std::vector<NotificationScreen> MeetingNotificationPanel::screens() const {
    std::vector<NotificationScreen> result;
    const auto list = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary != nullptr) {
        result.push_back({primary->geometry(), primary->availableGeometry()});
    }
    for (QScreen* screen : list) {
        if (screen != primary) {
            result.push_back({screen->geometry(), screen->availableGeometry()});
        }
    }
    return result;
}

std::optional<std::size_t> MeetingNotificationPanel::mainScreen() const {
    return QGuiApplication::primaryScreen() != nullptr ? std::optional<std::size_t>(0) : std::nullopt;
}

std::optional<QPoint> MeetingNotificationPanel::pointer() const { return QCursor::pos(); }

void MeetingNotificationPanel::present(const MeetingNotificationContent& content, QRect frame) {
    remove();
    window_ = new MeetingNotificationPanelWindow(*this, content);
    window_->setGeometry(frame);
    window_->setWindowOpacity(1.0);
    window_->show();
    window_->raise();
}

void MeetingNotificationPanel::fadeOut(std::function<void()> done) {
    if (!window_) {
        done();
        return;
    }
    auto* fade = new QPropertyAnimation(window_.data(), "windowOpacity", window_.data());
    fade->setDuration(200);
    fade->setEndValue(0.0);
    QObject::connect(fade, &QPropertyAnimation::finished, window_.data(), [done = std::move(done)] { done(); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void MeetingNotificationPanel::setDismissButtonVisible(bool visible) {
    if (window_) {
        window_->setDismissVisible(visible);
    }
}

void MeetingNotificationPanel::setCountdown(double remainingShare, double secondsToZero, bool running) {
    if (window_) {
        window_->setCountdown(remainingShare, secondsToZero, running);
    }
}

void MeetingNotificationPanel::remove() {
    if (window_) {
        window_->close();  // deletes it
        window_ = nullptr;
    }
}

int MeetingNotificationPanel::textWidth(const QString& text) const {
    return static_cast<int>(std::ceil(QFontMetricsF(pillFont()).horizontalAdvance(text)));
}

QIcon MeetingNotificationPanel::icon(MeetingPlatform platform) const {
    return QIcon::fromTheme(QString::fromUtf8(fallbackIconName(platform).data(),
                                              static_cast<qsizetype>(fallbackIconName(platform).size())));
}

}  // namespace tandrel
