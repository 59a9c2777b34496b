#include "TandrelApp/Application/MeetingRecordingAlertPresenter.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include <vector>

namespace tandrel {

namespace {

// "Will delete:" with the recording (always deleted) and the notes box under it, in the place
// the message box gives its check box.
void installManualNotesChoice(QMessageBox& box, QPushButton& discardButton)
{
    auto* notes = new QCheckBox(QStringLiteral("Manual notes"));
    box.setCheckBox(notes);
    auto* accessory = new QWidget(&box);
    auto* stack = new QVBoxLayout(accessory);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto* heading = new QLabel(QStringLiteral("Will delete:"), accessory);
    heading->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(heading);
    auto* audio = new QCheckBox(QStringLiteral("Recording audio"), accessory);
    audio->setChecked(true);
    audio->setEnabled(false);
    stack->addWidget(audio);
    if (QLayout* layout = box.layout()) {
        delete layout->replaceWidget(notes, accessory);
    }
    stack->addWidget(notes);
    const QPointer<QPushButton> button(&discardButton);
    QObject::connect(notes, &QCheckBox::toggled, &box, [button](bool deletesNotes) {
        if (button) {
            button->setText(QString::fromStdString(meetingDiscardButtonTitle(deletesNotes)));
        }
    });
}

}  // namespace

QMessageBox* MeetingRecordingAlertPresenter::makeMessageBox(const MeetingRecordingAlert& alert, Completion completion)
{
    const QString text = QString::fromStdString(alert.messageText);
    auto* box = new QMessageBox(alert.style == MeetingRecordingAlert::Style::warning ? QMessageBox::Warning : QMessageBox::Information,
                                text, text);
    box->setInformativeText(QString::fromStdString(alert.informativeText));
    std::vector<QPointer<QAbstractButton>> buttons;
    for (std::size_t index = 0; index < alert.buttons.size(); ++index) {
        const QMessageBox::ButtonRole role = index > 0                     ? QMessageBox::RejectRole
                                             : alert.firstButtonDestructive ? QMessageBox::DestructiveRole
                                                                            : QMessageBox::AcceptRole;
        QPushButton* button = box->addButton(QString::fromStdString(alert.buttons[index]), role);
        if (index == 0) {
            box->setDefaultButton(button);
            if (alert.offersManualNotesChoice) {
                installManualNotesChoice(*box, *button);
            }
        }
        buttons.emplace_back(button);
    }
    const QPointer<QMessageBox> guarded(box);
    QObject::connect(box, &QMessageBox::finished, box, [guarded, buttons, completion = std::move(completion)](int) {
        MeetingRecordingAlertResponse response;
        const QAbstractButton* clicked = guarded ? guarded->clickedButton() : nullptr;
        for (std::size_t index = 0; index < buttons.size(); ++index) {
            if (clicked != nullptr && buttons[index] == clicked) {
                response.button = index;
            }
        }
        response.manualNotesChecked = guarded && guarded->checkBox() != nullptr && guarded->checkBox()->isChecked();
        if (completion) {
            completion(response);
        }
    });
    return box;
}

std::optional<std::function<void()>> MeetingRecordingAlertPresenter::begin(const MeetingRecordingAlert& alert,
                                                                           MeetingRecordingAlertAnchor anchor, Completion completion)
{
    QWindow* window = AlertPresenter::presentationWindow();
    if (window == nullptr && anchor == MeetingRecordingAlertAnchor::showingMainWindowIfNeeded && showMainWindow_) {
        showMainWindow_();
        window = AlertPresenter::presentationWindow();
    }
    QMessageBox* box = makeMessageBox(alert, std::move(completion));
    AlertPresenter::attach(box, window, {});
    const QPointer<QMessageBox> guarded(box);
    return std::function<void()>([guarded] {
        if (guarded) {
            guarded->done(QMessageBox::Cancel);
        }
    });
}

bool MeetingRecordingAlertPresenter::present(const MeetingRecordingAlert& alert, Completion completion)
{
    return alerts_.presentAlert(makeMessageBox(alert, std::move(completion)));
}

}  // namespace tandrel
