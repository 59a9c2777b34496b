#pragma once

#include <chrono>
#include <filesystem>

#include "TandrelCLI/LocalAPIHealthProbe.hpp"

struct TandrelDoctorProbeTable;

namespace tandrel {

// What the X display of $DISPLAY allows this process.
struct DoctorDisplayAccess {
    bool inputEventsAvailable = false;  // the display offers the input extension that event listening uses
    bool screenReadable = false;        // one pixel of the root window can be read
};

// The doctor's probes of the desktop (sound server, X display, accessibility bus) and of the
// local API. They need libpulse, xcb and libcurl, which no other command uses, and loading those
// (with the fifty-odd libraries they bring) is most of a small command's start: so the probes are
// a module beside the program, lib/velloro/tandrel-doctor-probes.so next to the program's bin
// folder (the build tree has the same layout), loaded only when `doctor` runs.
class DoctorProbes {
public:
    // The module's path for the program at `executable`.
    static std::filesystem::path modulePath(const std::filesystem::path& executable);

    // Loads the module of this program once per process. Throws an Error naming the path and what
    // the loader said when it is missing or does not match this program.
    static const DoctorProbes& loaded();

    bool canOpenDefaultAudioSource(std::chrono::milliseconds timeout) const;
    bool accessibilityBusAnswers(std::chrono::milliseconds timeout) const;
    DoctorDisplayAccess probeXDisplay() const;
    LocalAPIHealth probeLocalAPIHealth(std::int64_t port, std::chrono::milliseconds timeout) const;

private:
    explicit DoctorProbes(const TandrelDoctorProbeTable* table) : table_(table) {}
    const TandrelDoctorProbeTable* table_;
};

}  // namespace tandrel
