#pragma once

#include "Concurrency/Clock.hpp"

class QSettings;

namespace tandrel {

class AppController;
class SettingsPaneChanges;

// Whether this process may read the screen. On Linux no system prompt exists: the display either
// lets a client read its pixels or it does not, so asking reads the same fact again.
class ScreenCapturePermission {
public:
    virtual ~ScreenCapturePermission() = default;
    virtual bool isGranted() = 0;
    // Asks for the permission where the system can ask; whether it is granted now.
    virtual bool requestAccess() = 0;
};

// The permission as the X display of $DISPLAY answers it.
class DisplayScreenCapturePermission final : public ScreenCapturePermission {
public:
    bool isGranted() override;
    bool requestAccess() override { return isGranted(); }
};

// A request to turn screen context on that waits for the permission; kept in the settings
// view's defaults so that it survives leaving the settings and restarting.
struct PendingScreenContextRequest {
    bool enable = false;
    double requestedAt = 0;  // seconds since 1970; 0 when there is none
};

class PendingScreenContextRequestStore {
public:
    virtual ~PendingScreenContextRequestStore() = default;
    virtual PendingScreenContextRequest load() const = 0;
    virtual void save(const PendingScreenContextRequest& request) = 0;
};

// Under "settings.pendingScreenContextEnable" and "settings.pendingScreenContextRequestedAt".
class SettingsPendingScreenContextRequestStore final : public PendingScreenContextRequestStore {
public:
    explicit SettingsPendingScreenContextRequestStore(QSettings& settings) : settings_(settings) {}
    PendingScreenContextRequest load() const override;
    void save(const PendingScreenContextRequest& request) override;

private:
    QSettings& settings_;
};

// The screen-context control of the dictation and meetings panes: turning it on needs the
// permission, and a request made without it waits (at most 900 seconds) for a permission refresh
// to find it granted. Off is fail-closed, and so is every wait: nothing captures before the
// grant. Main thread only.
class ScreenContextSwitch {
public:
    static constexpr double screenContextGrantIntentTimeout = 900;

    ScreenContextSwitch(AppController& controller, SettingsPaneChanges& panes, ScreenCapturePermission& permission,
                        PendingScreenContextRequestStore& pending, Clock& clock);

    // The last permission read.
    bool screenRecordingGranted() const { return screenRecordingGranted_; }
    // The switch (or, without the permission, the "Allow" button, which hands in true).
    void handleScreenContextToggle(bool enable);
    // The screen-context share of the periodic permission refresh.
    void refreshPermissionStatus();
    bool isPendingScreenContextGrantExpired() const;

private:
    void clearPendingRequest();
    double secondsSince1970() const;

    AppController& controller_;
    SettingsPaneChanges& panes_;
    ScreenCapturePermission& permission_;
    PendingScreenContextRequestStore& pending_;
    Clock& clock_;
    bool screenRecordingGranted_ = false;
};

}  // namespace tandrel
