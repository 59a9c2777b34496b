#include "TandrelApp/Application/MeetingStopRecoveryPromptPresenter.hpp"

#include <QPushButton>

namespace tandrel {

bool MeetingStopRecoveryPromptPresenter::present(const MeetingStopRecoveryPrompt& prompt, std::function<void(int)> completion)
{
    auto* alert = new QMessageBox(QMessageBox::Warning, QString::fromStdString(prompt.messageText),
                                  QString::fromStdString(prompt.messageText));
    alert->setInformativeText(QString::fromStdString(prompt.informativeText));
    std::vector<QPointer<QAbstractButton>> buttons;
    const QMessageBox::ButtonRole roles[] = {QMessageBox::AcceptRole, QMessageBox::DestructiveRole, QMessageBox::RejectRole};
    for (std::size_t index = 0; index < prompt.buttons.size() && index < 3; ++index) {
        buttons.emplace_back(alert->addButton(QString::fromStdString(prompt.buttons[index]), roles[index]));
    }
    const QPointer<QMessageBox> box(alert);
    const UUID id = prompt.id;
    // The response is the chosen button's; an alert ended any other way answers abort.
    auto answer = [this, box, buttons, id, completion = std::move(completion)](int) {
        int response = MeetingStopRecoveryPrompt::abortResponse;
        const QAbstractButton* clicked = box ? box->clickedButton() : nullptr;
        for (std::size_t index = 0; index < buttons.size(); ++index) {
            if (clicked != nullptr && buttons[index] == clicked) {
                response = MeetingStopRecoveryPrompt::saveResponse + static_cast<int>(index);
            }
        }
        shown_.erase(id);
        if (completion) {
            completion(response);
        }
    };
    if (!alerts_.presentAlert(alert, std::move(answer))) {
        return false;
    }
    shown_[id] = box;
    return true;
}

void MeetingStopRecoveryPromptPresenter::dismiss(const MeetingStopRecoveryPrompt& prompt)
{
    const auto found = shown_.find(prompt.id);
    if (found == shown_.end()) {
        return;
    }
    const QPointer<QMessageBox> box = found->second;
    shown_.erase(found);
    if (box) {
        box->done(MeetingStopRecoveryPrompt::abortResponse);
    }
}

}  // namespace tandrel
