#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Concurrency/Executor.hpp"
#include "Concurrency/Task.hpp"
#include "TandrelApp/Configuration/AppConfig.hpp"
#include "TandrelApp/Configuration/EgressDataClass.hpp"
#include "TandrelApp/Configuration/EgressRevocationTarget.hpp"
#include "TandrelApp/Configuration/ShortcutHotkeyPolicy.hpp"
#include "TandrelApp/Privacy/EgressConsentEnvironment.hpp"

namespace tandrel {

// The controller's cloud-sharing consent operations: asking, storing and withdrawing the grants
// of meeting transcripts, meeting visual context and computer use. A withdrawal always takes
// effect in the running application, even when it cannot be saved. Main thread only; the
// asking flows run as tasks on the main executor and hold the coordinator weakly.
class EgressConsentCoordinator : public std::enable_shared_from_this<EgressConsentCoordinator> {
public:
    static constexpr std::chrono::milliseconds warningDuration{2500};
    static constexpr const char* couldNotSaveWarning = "Could not save sharing permission";
    static constexpr const char* revocationNotSavedWarning = "Sharing is off for now, but the revocation could not be saved";

    EgressConsentCoordinator(EgressConsentEnvironment& environment, Executor& mainExecutor);

    // True asks (in a task) and stores a grant for the current destination; false withdraws it.
    void setMeetingTranscriptSharingEnabled(bool enabled);
    void setMeetingVisualContextSharingEnabled(bool enabled);

    // Records the revocation of `target` in the fallback file and applies `change` in memory:
    // for callers whose revoking save failed.
    void applyFailClosedEgressMutation(EgressRevocationTarget target, const std::function<void(AppConfig&)>& change);

    void setComputerUsePlannerEnabled(bool enabled);
    // The shortcuts pane's switch: false at once; true only with (or after asking for) consent.
    void requestComputerUseHotkeyEnabled(bool enabled, std::function<void(ShortcutHotkeyUpdateResult)> completion);

    // The questions as the user sees them; none for meeting sharing without a remote destination.
    static std::optional<EgressConsentDisclosure> meetingSharingDisclosure(const AppConfig& config, EgressDataClass dataClass);
    static EgressConsentDisclosure computerUseDisclosure();
    // The name the user knows a meeting backend by.
    static std::string providerDisplayName(const std::string& backendID);

    // The started flows, for tests that wait for them.
    const Task<void>* lastFlow() const { return lastFlow_ ? &*lastFlow_ : nullptr; }

private:
    void setMeetingSharingEnabled(bool enabled, EgressDataClass dataClass);
    static Task<void> askForMeetingSharing(std::weak_ptr<EgressConsentCoordinator> weak, EgressDataClass dataClass);
    static Task<void> askForComputerUsePlanner(std::weak_ptr<EgressConsentCoordinator> weak);
    static Task<void> askForComputerUseHotkey(std::weak_ptr<EgressConsentCoordinator> weak,
                                              std::function<void(ShortcutHotkeyUpdateResult)> completion);
    // Stores a computer-use grant (keeping one that already authorises) and turns the planner on.
    bool grantComputerUse();
    void start(Task<void> flow);

    EgressConsentEnvironment& environment_;
    Executor& mainExecutor_;
    std::optional<Task<void>> lastFlow_;
};

}  // namespace tandrel
