#include "TandrelCLI/DoctorProbes.hpp"

#include <dlfcn.h>

#include <string>

#include "Concurrency/Error.hpp"
#include "Platform/Files/Files.hpp"
#include "TandrelCLI/DoctorProbes/DoctorProbeTable.hpp"

namespace tandrel {

namespace {

const char* const kModuleRelativePath = TANDREL_DOCTOR_PROBES_MODULE;

[[noreturn]] void failLoading(const std::filesystem::path& path, const std::string& reason) {
    throw Error("TandrelCLI", 2,
                "The doctor's probes could not be loaded from " + path.string() + ": " + reason +
                    ". Reinstall tandrel-cli (make install puts the module in <prefix>/lib/velloro).");
}

const TandrelDoctorProbeTable* loadTable() {
    const auto executable = platform::Files::runningExecutable();
    if (!executable) {
        failLoading(kModuleRelativePath, "the program's own path is unknown");
    }
    const std::filesystem::path path = DoctorProbes::modulePath(*executable);
    // Never closed: the probes stay usable for the rest of the process.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        failLoading(path, dlerror());
    }
    auto entry = reinterpret_cast<TandrelDoctorProbeTableFunction>(dlsym(module, kTandrelDoctorProbeTableSymbol));
    const TandrelDoctorProbeTable* table = entry != nullptr ? entry() : nullptr;
    if (table == nullptr || table->version != kTandrelDoctorProbeTableVersion) {
        failLoading(path, "the module belongs to another version of tandrel-cli");
    }
    return table;
}

}  // namespace

std::filesystem::path DoctorProbes::modulePath(const std::filesystem::path& executable) {
    return (executable.parent_path() / kModuleRelativePath).lexically_normal();
}

const DoctorProbes& DoctorProbes::loaded() {
    static const DoctorProbes probes(loadTable());
    return probes;
}

bool DoctorProbes::canOpenDefaultAudioSource(std::chrono::milliseconds timeout) const {
    return table_->canOpenDefaultAudioSource(timeout.count());
}

bool DoctorProbes::accessibilityBusAnswers(std::chrono::milliseconds timeout) const {
    return table_->accessibilityBusAnswers(timeout.count());
}

DoctorDisplayAccess DoctorProbes::probeXDisplay() const {
    DoctorDisplayAccess access;
    table_->probeXDisplay(&access.inputEventsAvailable, &access.screenReadable);
    return access;
}

LocalAPIHealth DoctorProbes::probeLocalAPIHealth(std::int64_t port, std::chrono::milliseconds timeout) const {
    LocalAPIHealth health;
    std::int64_t statusCode = -1;
    table_->probeLocalAPIHealth(port, timeout.count(), &health.reachable, &statusCode);
    if (statusCode >= 0) {
        health.statusCode = statusCode;
    }
    return health;
}

}  // namespace tandrel
