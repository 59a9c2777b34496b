// The doctor's probes module: the sound, X11, accessibility-bus and local API probes behind one C
// table. Only this symbol is exported.
#include <chrono>

#include "Platform/Bus/AccessibilityBus.hpp"
#include "Platform/Sound/SoundServerContext.hpp"
#include "Platform/X11/XDisplayProbe.hpp"
#include "TandrelCLI/DoctorProbes/DoctorProbeTable.hpp"
#include "TandrelCLI/LocalAPIHealthProbe.hpp"

namespace {

using std::chrono::milliseconds;

bool canOpenDefaultAudioSource(std::int64_t timeout) {
    try {
        return tandrel::platform::canOpenDefaultAudioSource("tandrel-cli doctor", milliseconds(timeout));
    } catch (...) {
        return false;
    }
}

bool accessibilityBusAnswers(std::int64_t timeout) {
    try {
        return tandrel::platform::accessibilityBusAnswers(milliseconds(timeout));
    } catch (...) {
        return false;
    }
}

void probeXDisplay(bool* inputEventsAvailable, bool* screenReadable) {
    tandrel::platform::XDisplayAccess access;
    try {
        access = tandrel::platform::probeXDisplay();
    } catch (...) {
    }
    *inputEventsAvailable = access.inputEventsAvailable;
    *screenReadable = access.screenReadable;
}

void probeLocalAPIHealth(std::int64_t port, std::int64_t timeout, bool* reachable, std::int64_t* statusCode) {
    tandrel::LocalAPIHealth health;
    try {
        health = tandrel::probeLocalAPIHealth(port, milliseconds(timeout));
    } catch (...) {
    }
    *reachable = health.reachable;
    *statusCode = health.statusCode.value_or(-1);
}

constexpr TandrelDoctorProbeTable kTable{kTandrelDoctorProbeTableVersion, &canOpenDefaultAudioSource,
                                         &accessibilityBusAnswers, &probeXDisplay, &probeLocalAPIHealth};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TandrelDoctorProbeTable* tandrel_doctor_probe_table() {
    return &kTable;
}
