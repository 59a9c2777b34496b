#include "TandrelApp/Application/StatusBarController.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tandrel {

StatusBarController::StatusBarController(std::string displayName, Inputs inputs, Perform perform)
    : displayName_(std::move(displayName)), inputs_(std::move(inputs)), perform_(std::move(perform))
{
    tray_.setIcon(logoMark());
    QObject::connect(&menu_, &QMenu::aboutToShow, [this] { rebuildMenu(); });
    rebuildMenu();
    updateMenuBarTitle();
    tray_.setContextMenu(&menu_);
    tray_.show();
}

QIcon StatusBarController::logoMark()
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
    return QIcon(pixmap);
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
