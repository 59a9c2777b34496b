#include <QMessageBox>
#include <QPushButton>

#include "Concurrency/Latch.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Privacy/EgressConsentCoordinator.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

// The controller as the consent operations see it. Main thread only; lives as long as the controller.
class ControllerEgressConsentEnvironment final : public EgressConsentEnvironment {
public:
    struct Hooks {
        std::function<const AppConfig&()> config;
        std::function<bool(const std::function<void(AppConfig&)>&)> updateConfig;
        std::function<void(EgressRevocationTarget)> persistFallback;
        std::function<void(const std::function<void(AppConfig&)>&)> applyInMemory;
        std::function<void(const std::string&, const std::string&, std::chrono::milliseconds)> warn;
        std::function<bool(QMessageBox*, std::function<void(int)>)> presentAlert;
        std::function<void()> configureComputerUseHotkeyMonitor;
        std::function<ShortcutHotkeyUpdateResult(bool)> updateComputerUseHotkeyEnabled;
    };

    explicit ControllerEgressConsentEnvironment(Hooks hooks) : hooks_(std::move(hooks)) {}

    const AppConfig& config() const override { return hooks_.config(); }
    bool updateConfig(const std::function<void(AppConfig&)>& change) override { return hooks_.updateConfig(change); }
    void persistEgressRevocationFallback(EgressRevocationTarget target) override { hooks_.persistFallback(target); }
    void applyConfigInMemory(const std::function<void(AppConfig&)>& change) override { hooks_.applyInMemory(change); }
    void showRecorderWarning(const std::string& message, const std::string& icon, std::chrono::milliseconds duration) override {
        hooks_.warn(message, icon, duration);
    }

    // An informational alert (in a window of its own when no window is open); an alert that could
    // not be shown counts as cancel.
    Task<bool> confirm(EgressConsentDisclosure disclosure) override {
        auto answer = std::make_shared<Latch<bool>>();
        auto* alert = new QMessageBox(QMessageBox::Information, QString::fromStdString(disclosure.title),
                                      QString::fromStdString(disclosure.title), QMessageBox::NoButton);
        alert->setInformativeText(QString::fromStdString(disclosure.text));
        QPushButton* allow = alert->addButton(QString::fromStdString(disclosure.allowButton), QMessageBox::AcceptRole);
        alert->addButton(QString::fromStdString(disclosure.cancelButton), QMessageBox::RejectRole);
        alert->setDefaultButton(allow);
        if (!hooks_.presentAlert(alert, [answer, alert, allow](int) { answer->resolve(alert->clickedButton() == allow); })) {
            answer->resolve(false);
        }
        co_return co_await answer->wait();
    }

    // No computer-use command runs in this build, so there is none to cancel.
    void cancelRunningComputerUseCommand() override {}
    void configureComputerUseHotkeyMonitor() override { hooks_.configureComputerUseHotkeyMonitor(); }
    ShortcutHotkeyUpdateResult updateComputerUseHotkeyEnabled(bool enabled) override {
        return hooks_.updateComputerUseHotkeyEnabled(enabled);
    }

private:
    Hooks hooks_;
};

}  // namespace

EgressConsentCoordinator& AppController::egressConsent()
{
    if (!egressConsent_) {
        egressConsentEnvironment_ = std::make_shared<ControllerEgressConsentEnvironment>(ControllerEgressConsentEnvironment::Hooks{
            [this]() -> const AppConfig& { return config_; },
            [this](const std::function<void(AppConfig&)>& change) { return updateConfig(change); },
            [this](EgressRevocationTarget target) { configStore_.persistEgressRevocationFallback(target); },
            [this](const std::function<void(AppConfig&)>& change) {
                change(config_);
                appState_.setConfig(config_);
            },
            [this](const std::string& message, const std::string& icon, std::chrono::milliseconds duration) {
                if (recorderWarning_) {
                    recorderWarning_(message, icon, duration);
                } else {
                    presentErrorAlert(message, "");
                }
            },
            [this](QMessageBox* alert, std::function<void(int)> completion) {
                return alerts_.presentAlert(alert, std::move(completion));
            },
            [this] { settingsFollowUpWork_->configureComputerUseHotkeyMonitor(); },
            [this](bool enabled) { return updateComputerUseHotkeyEnabled(enabled); },
        });
        egressConsent_ = std::make_shared<EgressConsentCoordinator>(*egressConsentEnvironment_, mainExecutor_);
    }
    return *egressConsent_;
}

Task<bool> AppController::confirmMeetingSharing(EgressConsentDisclosure disclosure)
{
    egressConsent();
    return egressConsentEnvironment_->confirm(std::move(disclosure));
}

void AppController::setMeetingTranscriptSharingEnabled(bool enabled) { egressConsent().setMeetingTranscriptSharingEnabled(enabled); }

void AppController::setMeetingVisualContextSharingEnabled(bool enabled)
{
    egressConsent().setMeetingVisualContextSharingEnabled(enabled);
}

void AppController::setComputerUsePlannerEnabled(bool enabled) { egressConsent().setComputerUsePlannerEnabled(enabled); }

void AppController::requestComputerUseHotkeyEnabled(bool enabled, std::function<void(ShortcutHotkeyUpdateResult)> completion)
{
    egressConsent().requestComputerUseHotkeyEnabled(enabled, std::move(completion));
}

void AppController::applyFailClosedEgressMutation(EgressRevocationTarget target, const std::function<void(AppConfig&)>& change)
{
    egressConsent().applyFailClosedEgressMutation(target, change);
}

}  // namespace tandrel
