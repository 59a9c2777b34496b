#include "TandrelApp/Application/ScreenContextSwitch.hpp"

#include <QSettings>

#include <chrono>

#include "Platform/X11/XDisplayProbe.hpp"
#include "TandrelApp/Application/AppController.hpp"
#include "TandrelApp/Application/SettingsPaneChanges.hpp"

namespace tandrel {

namespace {

constexpr const char* pendingEnableKey = "settings.pendingScreenContextEnable";
constexpr const char* pendingRequestedAtKey = "settings.pendingScreenContextRequestedAt";

}  // namespace

bool DisplayScreenCapturePermission::isGranted() { return platform::probeXDisplay().screenReadable; }

PendingScreenContextRequest SettingsPendingScreenContextRequestStore::load() const
{
    return {settings_.value(pendingEnableKey, false).toBool(), settings_.value(pendingRequestedAtKey, 0.0).toDouble()};
}

void SettingsPendingScreenContextRequestStore::save(const PendingScreenContextRequest& request)
{
    settings_.setValue(pendingEnableKey, request.enable);
    settings_.setValue(pendingRequestedAtKey, request.requestedAt);
    settings_.sync();
}

ScreenContextSwitch::ScreenContextSwitch(AppController& controller, SettingsPaneChanges& panes,
                                         ScreenCapturePermission& permission, PendingScreenContextRequestStore& pending,
                                         Clock& clock)
    : controller_(controller), panes_(panes), permission_(permission), pending_(pending), clock_(clock)
{
}

double ScreenContextSwitch::secondsSince1970() const
{
    return std::chrono::duration<double>(clock_.wallNow().time_since_epoch()).count();
}

void ScreenContextSwitch::clearPendingRequest() { pending_.save({}); }

void ScreenContextSwitch::handleScreenContextToggle(bool enable)
{
    if (!enable) {
        clearPendingRequest();
        panes_.disableScreenContextFailClosed();
        return;
    }
    if (permission_.isGranted()) {
        screenRecordingGranted_ = true;
        clearPendingRequest();
        panes_.enableScreenContext();
        return;
    }
    // Nothing captures before the grant.
    panes_.disableScreenContextFailClosed();
    pending_.save({true, secondsSince1970()});
    const bool answered = permission_.requestAccess();
    screenRecordingGranted_ = permission_.isGranted();
    if (!answered && !screenRecordingGranted_) {
        // Waits for a later refresh to find the permission granted.
        return;
    }
    clearPendingRequest();
    panes_.enableScreenContext();
}

void ScreenContextSwitch::refreshPermissionStatus()
{
    screenRecordingGranted_ = permission_.isGranted();
    // An expired request is dropped before a grant could enact it: the user asked too long ago.
    if (isPendingScreenContextGrantExpired()) {
        clearPendingRequest();
    }
    if (screenRecordingGranted_ && pending_.load().enable) {
        clearPendingRequest();
        panes_.enableScreenContext();
    }
    if (!screenRecordingGranted_ && controller_.appState().config().enableScreenContext) {
        // The permission was withdrawn while capture was on.
        clearPendingRequest();
        panes_.disableScreenContextFailClosed();
    }
}

bool ScreenContextSwitch::isPendingScreenContextGrantExpired() const
{
    const PendingScreenContextRequest request = pending_.load();
    if (!request.enable) {
        return false;
    }
    if (request.requestedAt <= 0) {
        return true;
    }
    return secondsSince1970() - request.requestedAt > screenContextGrantIntentTimeout;
}

}  // namespace tandrel
