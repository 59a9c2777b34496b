#include "TandrelApp/Application/PermissionProbe.hpp"

#include <algorithm>
#include <chrono>

#include "Platform/Bus/AccessibilityBus.hpp"
#include "Platform/Desktop/SoundSettings.hpp"
#include "Platform/Sound/SoundServerContext.hpp"
#include "Platform/Sound/SoundServerError.hpp"
#include "Platform/SystemError.hpp"
#include "Platform/X11/XDisplayProbe.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

constexpr std::chrono::milliseconds permissionProbeTimeout{1000};
constexpr const char* permissionProbeClientName = "Velloro permissions";

// The default output has a monitor source a record stream can be opened on.
bool defaultOutputMonitorOpens()
{
    const auto deadline = std::chrono::steady_clock::now() + permissionProbeTimeout;
    const auto context = platform::SoundServerContext::connect(permissionProbeClientName, deadline);
    if (!context) {
        return false;
    }
    try {
        const platform::SoundDeviceList devices = context->devices(deadline);
        const auto sink = std::find_if(devices.sinks.begin(), devices.sinks.end(), [&](const platform::SoundDeviceInfo& device) {
            return devices.defaultSinkName == device.name;
        });
        if (sink == devices.sinks.end()) {
            return false;
        }
        const auto monitor = std::find_if(devices.sources.begin(), devices.sources.end(),
                                          [&](const platform::SoundDeviceInfo& source) { return source.monitorOfSink == sink->index; });
        return monitor != devices.sources.end() && context->canOpenRecordStream(monitor->name, deadline);
    } catch (const platform::SoundServerError&) {
        return false;
    }
}

}  // namespace

PermissionFacts DesktopPermissionProbe::read()
{
    const platform::XDisplayAccess display = platform::probeXDisplay();
    return {
        .microphone = platform::canOpenDefaultAudioSource(permissionProbeClientName, permissionProbeTimeout),
        .systemAudio = defaultOutputMonitorOpens(),
        .accessibility = platform::assistiveTechnologiesEnabled(permissionProbeTimeout),
        .inputMonitoring = display.inputEventsAvailable,
        .screenRecording = display.screenReadable,
    };
}

void DesktopPermissionProbe::allowAccessibility()
{
    if (!platform::enableAssistiveTechnologies(permissionProbeTimeout)) {
        Log::app().publicError("assistive_technologies_not_enabled");
    }
}

bool DesktopPermissionProbe::openSoundSettings()
{
    const std::optional<platform::SoundSettingsProgram> settings = platform::findSoundSettings();
    if (!settings) {
        Log::app().publicNotice("sound_settings_not_installed");
        return false;
    }
    try {
        platform::openSoundSettings(*settings);
        return true;
    } catch (const platform::SystemError& error) {
        Log::app().publicError("sound_settings_not_opened", {LogPublicField::errorCode(error.errorNumber())});
        return false;
    }
}

}  // namespace tandrel
