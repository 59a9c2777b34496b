#pragma once

#include <QPointer>

#include <map>

#include "TandrelApp/Application/AlertPresenter.hpp"
#include "TandrelApp/MeetingStopRecovery/MeetingStopRecoveryPrompt.hpp"

namespace tandrel {

// Shows stop-recovery prompts as warning alerts attached to a window of the application; a
// dismissed alert ends with the abort response. Main thread only.
class MeetingStopRecoveryPromptPresenter final : public MeetingStopRecoveryPromptPresenting {
public:
    explicit MeetingStopRecoveryPromptPresenter(AlertPresenter& alerts) : alerts_(alerts) {}
    bool present(const MeetingStopRecoveryPrompt& prompt, std::function<void(int)> completion) override;
    void dismiss(const MeetingStopRecoveryPrompt& prompt) override;

private:
    AlertPresenter& alerts_;
    std::map<UUID, QPointer<QMessageBox>> shown_;
};

}  // namespace tandrel
