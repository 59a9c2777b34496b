#include "TandrelCLI/DoctorDiagnostics.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "Platform/System/LoopbackPortHolder.hpp"
#include "TandrelCLI/AppBundlePath.hpp"
#include "TandrelCLI/DoctorProbes.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"
#include "TandrelCLI/LibraryFileCheck.hpp"
#include "TandrelCore/Database/DictationStore.hpp"

namespace tandrel {

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds permissionProbeTimeout{1000};
constexpr std::chrono::milliseconds healthProbeTimeout{1000};

bool isHidden(const fs::path& path) { return path.filename().string().starts_with('.'); }

}  // namespace

nlohmann::json DoctorDiagnostics::buildPayload(const CLIContext& context, std::int64_t localAPIPort,
                                               const std::string& executableArgument) {
    nlohmann::json models = nlohmann::json::array();
    for (const DoctorModelRoot& root : modelRoots()) {
        models.push_back(modelRootSnapshot(root.name, root.url));
    }
    return {
        {"schemaVersion", 1},
        {"permissions", permissionsSnapshot()},
        {"models", std::move(models)},
        {"database", databaseSnapshot(context)},
        {"localAPI", localAPISnapshot(localAPIPort)},
        {"localVQE", localVQESnapshot(installationPrefix(executableArgument), context.supportDirectory)},
    };
}

nlohmann::json DoctorDiagnostics::permissionsSnapshot() {
    const DoctorProbes& probes = DoctorProbes::loaded();
    const DoctorDisplayAccess display = probes.probeXDisplay();
    return {
        {"scope", "cli_process"},
        {"microphoneAuthorized", probes.canOpenDefaultAudioSource(permissionProbeTimeout)},
        {"accessibilityTrusted", probes.accessibilityBusAnswers(permissionProbeTimeout)},
        {"inputMonitoringGranted", display.inputEventsAvailable},
        {"screenRecordingGranted", display.screenReadable},
    };
}

std::vector<DoctorModelRoot> DoctorDiagnostics::modelRoots() {
    // The folders the speech engines download into (Parakeet's and Whisper's inside the cache),
    // then each folder a variable names for an engine, which the app reads instead.
    const fs::path cache = AppPaths::modelCacheDirectoryURL() / "models";
    std::vector<DoctorModelRoot> roots = {
        {"sonvik", cache / "sonvik"},
        {"whisperrun", cache / "whisperrun"},
        {"velloro-cache", cache},
    };
    for (const char* variable : {"TANDREL_PARAKEET_MODEL_DIR", "TANDREL_WHISPER_MODEL_DIR", "TANDREL_CANARY_MODEL_DIR",
                                 "TANDREL_COHERE_MODEL_DIR"}) {
        if (const char* folder = std::getenv(variable); folder != nullptr && *folder != '\0') {
            roots.push_back({variable, fs::path(folder)});
        }
    }
    return roots;
}

std::vector<std::string> DoctorDiagnostics::warnings(const nlohmann::json& payload) {
    // A speech-engine folder with no entry holds no model; the whole cache counts only through them.
    bool anyModel = false;
    for (const nlohmann::json& root : payload.at("models")) {
        anyModel = anyModel || (root.at("name") != "velloro-cache" && root.at("totalSizeBytes").get<std::int64_t>() > 0);
    }
    if (anyModel) {
        return {};
    }
    return {"No transcription model is installed: meetings and dictations cannot be transcribed. Set "
            "TANDREL_PARAKEET_MODEL_DIR or TANDREL_WHISPER_MODEL_DIR to a folder holding the model's ggml file (the "
            "README's \"Speech models\" section)."};
}

nlohmann::json DoctorDiagnostics::modelRootSnapshot(const std::string& name, const fs::path& url) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator entries(url, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        names.push_back(entries->path().filename().string());
    }
    const bool listed = !error;
    if (!listed) {
        names.clear();
    }
    std::sort(names.begin(), names.end());  // byte order of UTF-8 is code-point order
    std::int64_t totalSize = 0;
    for (const std::string& entry : names) {
        totalSize += directorySize(url / entry);
    }
    return {
        {"name", name},
        {"path", url.string()},
        {"exists", listed},
        {"entryCount", names.size()},
        {"totalSizeBytes", totalSize},
        {"entryNames", names},
    };
}

std::int64_t DoctorDiagnostics::directorySize(const fs::path& url) {
    std::error_code error;
    const fs::file_status status = fs::status(url, error);
    if (error || !fs::exists(status)) {
        return 0;
    }
    if (!fs::is_directory(status)) {
        return fileSize(url);
    }
    fs::recursive_directory_iterator entries(url, error);
    if (error) {
        return 0;
    }
    std::int64_t total = 0;
    for (; !error && entries != fs::recursive_directory_iterator(); entries.increment(error)) {
        if (isHidden(entries->path())) {
            entries.disable_recursion_pending();
            continue;
        }
        std::error_code entryError;
        if (entries->is_regular_file(entryError) && !entries->is_symlink(entryError)) {
            const auto size = entries->file_size(entryError);
            total += entryError ? 0 : static_cast<std::int64_t>(size);
        }
    }
    return total;
}

std::int64_t DoctorDiagnostics::fileSize(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

nlohmann::json DoctorDiagnostics::databaseSnapshot(const CLIContext& context) {
    nlohmann::json snapshot = {{"path", context.databaseURL.string()}, {"exists", false}, {"sizeBytes", 0}};
    // Read-only and never migrated: a diagnosis changes nothing of the library it looks at.
    DictationStore store(context.databaseURL, DictationStoreAccessMode::readOnlyMeetingLibraryImport);
    if (!store.databaseExists()) {
        return snapshot;
    }
    snapshot["exists"] = true;
    snapshot["sizeBytes"] = fileSize(context.databaseURL);  // the main file alone
    if (libraryFileRefusal(context.databaseURL)) {
        return snapshot;
    }
    try {
        const DictationStore::DatabaseHealth health = store.databaseHealth();
        snapshot["userVersion"] = health.userVersion;
        snapshot["integrityOK"] = health.integrityOK;
        snapshot["integrityIssueCount"] = health.integrityIssueCount;
    } catch (const std::exception&) {
        // A library that cannot be prepared or checked shows as the absence of the health fields.
    }
    return snapshot;
}

nlohmann::json DoctorDiagnostics::localAPISnapshot(std::int64_t port) {
    const LocalAPIHealth health = DoctorProbes::loaded().probeLocalAPIHealth(port, healthProbeTimeout);
    nlohmann::json snapshot = {{"port", port}, {"reachable", health.reachable}};
    if (health.statusCode) {
        snapshot["statusCode"] = *health.statusCode;
    }
    // The application's API answers its health route with 200 or 503; anything else on the port
    // is another program, which keeps the API from listening there.
    const bool answeredAsTheAPI = health.statusCode == 200 || health.statusCode == 503;
    if (!answeredAsTheAPI && port >= 1 && port <= 65535) {
        if (const auto holder = platform::processListeningOnLoopbackPort(static_cast<std::uint16_t>(port))) {
            snapshot["portHolder"] = "port " + std::to_string(port) + " is in use by pid " + std::to_string(*holder);
        }
    }
    return snapshot;
}

std::optional<fs::path> DoctorDiagnostics::installationPrefix(const std::string& executableArgument) {
    const fs::path folder = executablePath(executableArgument).parent_path();
    if (folder.filename() != "bin") {
        return std::nullopt;
    }
    return folder.parent_path();
}

// The places an installation keeps the echo-cancellation runtime: its libraries in
// <prefix>/lib/tandrel or <prefix>/lib, its model shipped in <prefix>/share/tandrel/Models/localvqe
// or downloaded and verified into <support>/Models/localvqe/.authenticated/<commit>.
nlohmann::json DoctorDiagnostics::localVQESnapshot(const std::optional<fs::path>& prefix, const fs::path& supportDirectory) {
    static constexpr const char* modelFile = "localvqe-v1.2-1.3M-f32.gguf";
    std::error_code error;
    const fs::path verified = supportDirectory / "Models" / "localvqe" / ".authenticated";
    bool modelPresent = false;
    fs::directory_iterator commits(verified, error);
    for (; !error && commits != fs::directory_iterator(); commits.increment(error)) {
        std::error_code fileError;
        modelPresent = modelPresent || fs::is_regular_file(commits->path() / modelFile, fileError);
    }
    if (!prefix) {
        return {{"appBundleFound", false}, {"dylibsPresent", false}, {"dylibCount", 0}, {"modelPresent", modelPresent}};
    }
    std::int64_t libraries = 0;
    for (const fs::path& folder : {*prefix / "lib" / "tandrel", *prefix / "lib"}) {
        std::error_code listError;
        fs::directory_iterator entries(folder, listError);
        for (; !listError && entries != fs::directory_iterator(); entries.increment(listError)) {
            const std::string name = entries->path().filename().string();
            if (name.starts_with("liblocalvqe") && (name.ends_with(".so") || name.find(".so.") != std::string::npos)) {
                ++libraries;
            }
        }
    }
    std::error_code shippedError;
    modelPresent = modelPresent ||
                   fs::is_regular_file(*prefix / "share" / "tandrel" / "Models" / "localvqe" / modelFile, shippedError);
    return {
        {"appBundleFound", true},
        {"dylibsPresent", libraries > 0},
        {"dylibCount", libraries},
        {"modelPresent", modelPresent},
    };
}

CommandResult runDoctor(const DoctorOptions& options, const std::string& executableArgument) {
    const CLIContext context = CLIContext::resolve(options.global);
    nlohmann::json payload = DoctorDiagnostics::buildPayload(context, options.localAPIPort, executableArgument);
    std::vector<std::string> warnings = DoctorDiagnostics::warnings(payload);
    const bool healthy = warnings.empty();
    return {"tandrel-cli doctor", std::move(payload), context.databaseURL, std::move(warnings), healthy};
}

}  // namespace tandrel
