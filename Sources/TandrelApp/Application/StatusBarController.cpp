#include "TandrelApp/Application/StatusBarController.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cstdio>

namespace tandrel {

StatusBarController::StatusBarController(std::string displayName, Inputs inputs, Perform perform)
    : displayName_(std::move(displayName)), inputs_(std::move(inputs)), perform_(std::move(perform))
{
    tray_.setIcon(logoMark());
    elapsedRefresh_.setInterval(1000);
    QObject::connect(&elapsedRefresh_, &QTimer::timeout, [this] { updateMenuBarTitle(); });
    QObject::connect(&menu_, &QMenu::aboutToShow, [this] { rebuildMenu(); });
    rebuildMenu();
    updateMenuBarTitle();
    tray_.setContextMenu(&menu_);
    tray_.show();
}

namespace {

QPixmap drawnLogo()
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x7c, 0x6c, 0xf0));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(4, 4, 56, 56), 14, 14);
    painter.setBrush(Qt::white);
    const qreal bars[] = {14, 26, 36, 22, 12};
    for (int index = 0; index < 5; ++index) {
        const qreal height = bars[index];
        painter.drawRoundedRect(QRectF(13 + index * 8.5, 32 - height / 2, 5, height), 2.5, 2.5);
    }
    return pixmap;
}

// "12:05", or "1:02:05" from an hour on.
std::string elapsedClockText(double seconds)
{
    const auto whole = static_cast<long long>(std::max(0.0, seconds));
    const long long hours = whole / 3600;
    const long long minutes = whole / 60 % 60;
    const long long rest = whole % 60;
    char text[32];
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, rest);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", minutes, rest);
    }
    return text;
}

}  // namespace

QIcon StatusBarController::logoMark() { return QIcon(drawnLogo()); }

QIcon StatusBarController::recordingMark(bool paused)
{
    QPixmap pixmap = drawnLogo();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 3));
    painter.setBrush(paused ? QColor(0xf0, 0xa0, 0x20) : QColor(0xe5, 0x39, 0x35));
    painter.drawEllipse(QRectF(36, 36, 26, 26));
    if (paused) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(43, 42, 4, 14));
        painter.drawRect(QRectF(51, 42, 4, 14));
    }
    return QIcon(pixmap);
}

void StatusBarController::setMeetingCapture(std::optional<MeetingCapture> capture)
{
    if (capture == meetingCapture_) {
        return;
    }
    meetingCapture_ = std::move(capture);
    if (meetingCapture_ && !meetingCapture_->paused) {
        elapsedRefresh_.start();
    } else {
        elapsedRefresh_.stop();
    }
    updateIcon();
    updateMenuBarTitle();
}

void StatusBarController::setDictationListening(bool listening)
{
    dictationListening_ = listening;
    updateIcon();
}

void StatusBarController::updateIcon()
{
    const Mark mark = dictationListening_ || (meetingCapture_ && !meetingCapture_->paused) ? Mark::recording
                      : meetingCapture_                                                    ? Mark::paused
                                                                                           : Mark::logo;
    if (mark == shownMark_) {
        return;
    }
    shownMark_ = mark;
    tray_.setIcon(mark == Mark::logo ? logoMark() : recordingMark(mark == Mark::paused));
}

std::string StatusBarController::meetingCaptureText() const
{
    const std::string elapsed = elapsedClockText(secondsSince1970(currentSystemDate()) - secondsSince1970(meetingCapture_->startedAt));
    const std::string title = meetingCapture_->title.empty() ? "meeting" : "\u201c" + meetingCapture_->title + "\u201d";
    if (meetingCapture_->paused) {
        return "Recording of " + title + " paused, started " + elapsed + " ago";
    }
    return "Recording " + title + " (microphone and other applications\u2019 audio) for " + elapsed;
}

void StatusBarController::refresh()
{
    rebuildMenu();
    updateMenuBarTitle();
}

void StatusBarController::rebuildMenu()
{
    menu_.clear();
    addEntries(menu_, buildStatusBarMenu(inputs_()));
}

void StatusBarController::addEntries(QMenu& menu, const std::vector<StatusBarMenuEntry>& entries)
{
    for (const StatusBarMenuEntry& entry : entries) {
        if (entry.isSeparator) {
            menu.addSeparator();
            continue;
        }
        const QString title = QString::fromStdString(entry.title);
        if (!entry.submenu.empty()) {
            QMenu* submenu = menu.addMenu(title);
            addEntries(*submenu, entry.submenu);
            continue;
        }
        QAction* action = menu.addAction(title);
        action->setEnabled(entry.enabled);
        if (entry.action != StatusBarAction::none) {
            QObject::connect(action, &QAction::triggered, [this, handler = entry.action, payload = entry.payload] {
                perform_(handler, payload);
            });
        }
    }
}

void StatusBarController::updateMenuBarTitle()
{
    // Without the calendar, no meeting qualifies for the title; a countdown text still wins.
    title_ = countdownOverride_.value_or(std::string());
    std::string tooltip = title_.empty() ? displayName_ : displayName_ + " \u2014" + title_;
    if (title_.empty() && meetingProcessingStage_) {
        tooltip = displayName_ + " \u2014 " + *meetingProcessingStage_;
    }
    if (meetingCapture_) {
        tooltip = displayName_ + " \u2014 " + meetingCaptureText();
    }
    tray_.setToolTip(QString::fromStdString(tooltip));
}

void StatusBarController::setMeetingProcessingStage(std::optional<std::string> word)
{
    meetingProcessingStage_ = std::move(word);
    updateMenuBarTitle();
}

void StatusBarController::setCountdownOverride(std::optional<std::string> text)
{
    countdownOverride_ = std::move(text);
    updateMenuBarTitle();
}

}  // namespace tandrel
