#include "TandrelApp/Workspace/RunningApplicationStore.hpp"

#include "MeetingPolicyKit/Detection/MeetingCandidateResolver.hpp"

namespace tandrel {

std::shared_ptr<RunningApplicationStore> RunningApplicationStore::make(WorkspaceService& workspace, Executor& main) {
    return std::shared_ptr<RunningApplicationStore>(new RunningApplicationStore(workspace, main));
}

RunningApplicationStore::~RunningApplicationStore() {
    for (const auto token : observers_) {
        workspace_.removeObserver(token);
    }
}

void RunningApplicationStore::start() {
    if (isStarted_) {
        return;
    }
    isStarted_ = true;
    refreshState();
    // One registration stands for the three notifications (did activate, did launch, did
    // terminate): each is handled the same way.
    observers_.push_back(workspace_.addObserver([weak = weak_from_this(), &main = main_] {
        main.post([weak] {
            auto self = weak.lock();
            if (!self || !self->isStarted_) {
                return;
            }
            self->refreshState();
            if (self->onChanged) {
                self->onChanged(MeetingDetectionTrigger::workspaceActivated);
            }
        });
    }));
}

void RunningApplicationStore::stop() {
    if (!isStarted_) {
        return;
    }
    isStarted_ = false;
    for (const auto token : observers_) {
        workspace_.removeObserver(token);
    }
    observers_.clear();
    runningApps_.clear();
    foregroundBundleID_.reset();
}

void RunningApplicationStore::refreshState() {
    std::vector<RunningAppSnapshot> apps;
    for (const WorkspaceApplication& application : workspace_.runningApplications()) {
        if (!application.bundleID) {
            continue;
        }
        std::string name;
        if (application.localizedName) {
            name = *application.localizedName;
        } else if (const auto browser = MeetingCandidateResolver::browserApps().find(*application.bundleID);
                   browser != MeetingCandidateResolver::browserApps().end()) {
            name = browser->second;
        } else {
            name = *application.bundleID;
        }
        apps.push_back({*application.bundleID, std::move(name), application.processIdentifier, application.isActive});
    }
    runningApps_ = std::move(apps);
    const auto front = workspace_.frontmostApplication();
    foregroundBundleID_ = front ? front->bundleID : std::nullopt;
}

}  // namespace tandrel
