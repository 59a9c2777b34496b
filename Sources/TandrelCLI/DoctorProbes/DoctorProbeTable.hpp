#pragma once

#include <cstdint>

// The one entry point of the doctor's probes module, tandrel-doctor-probes.so: a C table, so that
// the program and the module agree on nothing but these plain types. No function throws.
extern "C" {

struct TandrelDoctorProbeTable {
    std::uint32_t version;  // kTandrelDoctorProbeTableVersion of the module's build
    bool (*canOpenDefaultAudioSource)(std::int64_t timeoutMilliseconds);
    bool (*accessibilityBusAnswers)(std::int64_t timeoutMilliseconds);
    void (*probeXDisplay)(bool* inputEventsAvailable, bool* screenReadable);
    // `statusCode` is -1 when no HTTP answer arrived.
    void (*probeLocalAPIHealth)(std::int64_t port, std::int64_t timeoutMilliseconds, bool* reachable,
                                std::int64_t* statusCode);
};

using TandrelDoctorProbeTableFunction = const TandrelDoctorProbeTable* (*)();
}

inline constexpr std::uint32_t kTandrelDoctorProbeTableVersion = 1;
inline constexpr const char* kTandrelDoctorProbeTableSymbol = "tandrel_doctor_probe_table";
