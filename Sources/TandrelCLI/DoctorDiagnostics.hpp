#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TandrelCLI/CLIContext.hpp"
#include "TandrelCLI/GlobalOptions.hpp"
#include "TandrelCLI/SuccessEnvelope.hpp"

namespace tandrel {

struct DoctorModelRoot {
    std::string name;
    std::filesystem::path url;
};

// The content-free health check: permission flags of this process, the model folders with their
// entry names and sizes, the library's size, schema version and integrity, the local API's health
// route and the echo-cancellation runtime of the application bundle. Nothing it finds is an error:
// every problem is a value of the payload; only a missing probes module (DoctorProbes) fails it.
// Stateless; usable from any thread.
struct DoctorDiagnostics {
    static constexpr std::int64_t defaultLocalAPIPort = 8737;

    static nlohmann::json buildPayload(const CLIContext& context, std::int64_t localAPIPort,
                                       const std::string& executableArgument);

    static nlohmann::json permissionsSnapshot();
    // "sonvik", "whisperrun" and "velloro-cache", in that order, then the folder of each engine's
    // variable that is set, named after it ("TANDREL_WHISPER_MODEL_DIR").
    static std::vector<DoctorModelRoot> modelRoots();
    // What the payload shows to be wrong for the app to work: no speech model anywhere it looks.
    static std::vector<std::string> warnings(const nlohmann::json& payload);
    static nlohmann::json modelRootSnapshot(const std::string& name, const std::filesystem::path& url);
    // A file's size, or the sum of the regular files below a folder (hidden entries skipped); 0 for nothing.
    static std::int64_t directorySize(const std::filesystem::path& url);
    // The size of what is at `path`; 0 when it cannot be read.
    static std::int64_t fileSize(const std::filesystem::path& path);
    // Prepares the library for use (which may migrate it) before reading its health.
    static nlohmann::json databaseSnapshot(const CLIContext& context);
    static nlohmann::json localAPISnapshot(std::int64_t port);
    // The tool's installation prefix: the folder above its "bin" folder; nothing elsewhere.
    static std::optional<std::filesystem::path> installationPrefix(const std::string& executableArgument);
    // "appBundleFound" means an installation prefix was found; the libraries and the model are
    // looked for under it and in the support directory's verified model store.
    static nlohmann::json localVQESnapshot(const std::optional<std::filesystem::path>& prefix,
                                           const std::filesystem::path& supportDirectory);
};

struct DoctorOptions {
    GlobalOptions global;
    std::int64_t localAPIPort = DoctorDiagnostics::defaultLocalAPIPort;
};

// `doctor`: succeeds with the payload whenever the probes module loads; "ok" is false, with the
// warnings, when the payload shows that the app cannot work (no speech model).
CommandResult runDoctor(const DoctorOptions& options, const std::string& executableArgument);

}  // namespace tandrel
