#pragma once

namespace tandrel {

// What the desktop lets this process do, for the permissions page: record the microphone (the
// sound server's default source), record system audio (the default output's monitor), reach
// other applications' accessibility trees (assistive technologies on), listen to the
// shortcut's keys (the X input extension) and read the screen (the X root window).
struct PermissionFacts {
    bool microphone = false;
    bool systemAudio = false;
    bool accessibility = false;
    bool inputMonitoring = false;
    bool screenRecording = false;
    bool operator==(const PermissionFacts&) const = default;
};

class PermissionProbe {
public:
    virtual ~PermissionProbe() = default;
    // Asks every service again; each check gives up within about a second.
    virtual PermissionFacts read() = 0;
    // Turns the desktop's assistive technologies on; the next read tells whether it took.
    virtual void allowAccessibility() = 0;
    // Opens the desktop's sound settings; false when none is installed or it would not start.
    virtual bool openSoundSettings() = 0;
};

// The probe of this session's sound server, accessibility launcher and X display.
class DesktopPermissionProbe final : public PermissionProbe {
public:
    PermissionFacts read() override;
    void allowAccessibility() override;
    bool openSoundSettings() override;
};

}  // namespace tandrel
