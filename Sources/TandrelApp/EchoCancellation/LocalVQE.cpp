#include "TandrelApp/EchoCancellation/LocalVQE.hpp"

#include <fcntl.h>

#include <system_error>

#include "Platform/Files/Files.hpp"
#include "Platform/Http/HttpClient.hpp"
#include "Platform/System/ProcessEnvironment.hpp"
#include "TandrelApp/EchoCancellation/LocalVQEBridge.h"
#include "TandrelApp/Identity/AppIdentity.hpp"
#include "TandrelApp/LocalSpeechEngines/DownloadError.hpp"
#include "TandrelApp/LocalSpeechEngines/DownloadUtils.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifactStore.hpp"
#include "TandrelApp/ModelArtifacts/FixedModelArtifacts.hpp"
#include "TandrelApp/ModelArtifacts/ModelStoreFiles.hpp"
#include "TandrelCore/Foundation/UUID.hpp"
#include "TandrelCore/Logging/Log.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"

namespace tandrel {

namespace fs = std::filesystem;

namespace {

bool isFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The running program's file; empty when the kernel cannot tell it.
fs::path runningExecutable() { return platform::Files::runningExecutable().value_or(fs::path()); }

}  // namespace

LocalVQEError::LocalVQEError(Case errorCase, std::string description)
    : Error(domain, static_cast<std::int64_t>(errorCase), std::move(description)), case_(errorCase) {}

LocalVQEError LocalVQEError::modelMissing(const fs::path& file) {
    return {Case::modelMissing, "LocalVQE model not found at " + file.string()};
}

LocalVQEError LocalVQEError::libraryMissing(const std::vector<fs::path>& tried) {
    std::string paths;
    for (const auto& path : tried) {
        paths += (paths.empty() ? "" : ", ") + path.string();
    }
    return {Case::libraryMissing, "LocalVQE library not found in: " + paths};
}

LocalVQEError LocalVQEError::loadFailed(const std::string& text) { return {Case::loadFailed, "LocalVQE failed to load: " + text}; }

LocalVQEError LocalVQEError::invalidRuntime(int sampleRate, int hopLength) {
    return {Case::invalidRuntime, "LocalVQE runtime reported unsupported sampleRate=" + std::to_string(sampleRate) +
                                      ", hopLength=" + std::to_string(hopLength)};
}

LocalVQEError LocalVQEError::processFailed(const std::string& text) {
    return {Case::processFailed, "LocalVQE frame processing failed: " + text};
}

LocalVQEDownloadCoordinator& LocalVQEDownloadCoordinator::shared() {
    static LocalVQEDownloadCoordinator coordinator;
    return coordinator;
}

fs::path LocalVQEDownloadCoordinator::resolve(const std::function<fs::path()>& operation) {
    std::unique_lock lock(mutex_);
    if (inFlight_) {
        const auto running = inFlight_->second;
        lock.unlock();
        return running.get();
    }
    const std::uint64_t id = ++nextID_;
    std::promise<fs::path> promise;
    inFlight_.emplace(id, promise.get_future().share());
    const auto outcome = inFlight_->second;
    lock.unlock();
    try {
        promise.set_value(operation());
    } catch (...) {
        promise.set_exception(std::current_exception());
    }
    lock.lock();
    if (inFlight_ && inFlight_->first == id) {
        inFlight_.reset();
    }
    lock.unlock();
    return outcome.get();
}

// Until the pinned revision is filled in, every candidate file fails verification and LocalVQE
// stays unavailable.
AuthenticatedModelArtifact LocalVQEModelStore::pinnedArtifact() { return FixedModelArtifacts::localVQE(); }

fs::path LocalVQEModelStore::defaultCacheDirectory() {
    return AppPaths::defaultSupportDirectoryURL(AppIdentity::current().supportDirectoryName()) / "Models" / "localvqe";
}

std::optional<fs::path> LocalVQEModelStore::installedModelURL() {
    const fs::path executable = runningExecutable();
    if (executable.empty()) {
        return std::nullopt;
    }
    const fs::path shipped = executable.parent_path().parent_path() / "share" / "tandrel" / "Models" / "localvqe" / fileName;
    return isFile(shipped) ? std::optional(shipped) : std::nullopt;
}

LocalVQEModelStore LocalVQEModelStore::installed() {
    LocalVQEModelStore store;
    store.artifact = pinnedArtifact();
    store.cacheDirectory = defaultCacheDirectory();
    store.bundledModelURL = installedModelURL();
    return store;
}

fs::path LocalVQEModelStore::readyCopyURL() const {
    return cacheDirectory / ".authenticated" / artifact.commit / artifact.filename;
}

fs::path LocalVQEModelStore::resolveModelURL(bool downloadIfMissing) const {
    if (const auto override = platform::environmentValue("TANDREL_LOCALVQE_MODEL_PATH"); override && !override->empty()) {
        const fs::path file(*override);
        if (!isFile(file)) {
            throw LocalVQEError::modelMissing(file);
        }
        AuthenticatedModelArtifactStore::authenticateFile(file, artifact, false);
        return file;
    }
    try {
        return AuthenticatedModelArtifactStore::authenticateForRuntime(artifact, cacheDirectory);
    } catch (const std::exception&) {
        // not installed or not intact: the next source decides
    }
    if (bundledModelURL && isFile(*bundledModelURL)) {
        AuthenticatedModelArtifactStore::authenticateFile(*bundledModelURL, artifact, false);
        return *bundledModelURL;
    }
    if (!downloadIfMissing) {
        throw LocalVQEError::modelMissing(readyCopyURL());
    }
    return coordinator->resolve([this] { return download(); });
}

fs::path LocalVQEModelStore::download() const {
    try {
        return AuthenticatedModelArtifactStore::authenticateForRuntime(artifact, cacheDirectory);
    } catch (const std::exception&) {
        // still missing: download it
    }
    Log::localVQE().publicNotice("downloading_model_to");
    std::error_code error;
    fs::path temporaryFolder = fs::temp_directory_path(error);
    if (error) {
        temporaryFolder = "/tmp";
    }
    const fs::path temporary = temporaryFolder / ("tandrel-localvqe-" + UUID::random().uppercaseText() + ".tmp");
    try {
        platform::HttpResponse response;
        {
            platform::FileDescriptor out =
                platform::Files::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            response = platform::HttpClient::download(
                modelDownloadRequest(transferAddress.empty() ? artifact.downloadURL() : transferAddress,
                                     artifact.byteCount > 0 ? std::optional(artifact.byteCount) : std::nullopt),
                out.get(), {});
        }
        if (!response.isHTTP || response.statusCode < 200 || response.statusCode > 299) {
            throw DownloadError::httpError(response.isHTTP ? response.statusCode : -1, artifact.filename);
        }
        fs::path installed = AuthenticatedModelArtifactStore::installDownloadedFile(temporary, artifact, cacheDirectory);
        model_store::removeQuietly(temporary);
        return installed;
    } catch (...) {
        model_store::removeQuietly(temporary);
        throw;
    }
}

const std::vector<std::string>& LocalVQELibraryLocator::libraryNames() {
    static const std::vector<std::string> names{"liblocalvqe.so", "liblocalvqe.so.0.1.0", "liblocalvqe_shared.so"};
    return names;
}

std::vector<fs::path> LocalVQELibraryLocator::candidateURLs(const fs::path& executable) {
    std::vector<fs::path> folders;
    if (!executable.empty()) {
        const fs::path own = executable.parent_path();
        folders = {own, own.parent_path() / "lib" / "tandrel", own.parent_path() / "lib"};
    }
    std::vector<fs::path> candidates;
    for (const auto& folder : folders) {
        for (const auto& name : libraryNames()) {
            const fs::path candidate = folder / name;
            const auto normal = candidate.lexically_normal();
            bool seen = false;
            for (const auto& kept : candidates) {
                seen = seen || kept.lexically_normal() == normal;
            }
            if (!seen) {
                candidates.push_back(candidate);
            }
        }
    }
    return candidates;
}

fs::path LocalVQELibraryLocator::resolve(const std::optional<std::string>& explicitPath, const fs::path& executable) {
    if (explicitPath && !explicitPath->empty()) {
        const fs::path library(*explicitPath);
        if (!isFile(library)) {
            throw LocalVQEError::libraryMissing({library});
        }
        return library;
    }
    const auto candidates = candidateURLs(executable);
    for (const auto& candidate : candidates) {
        if (isFile(candidate)) {
            return candidate;
        }
    }
    throw LocalVQEError::libraryMissing(candidates);
}

std::unique_ptr<LocalVQEAudioProcessor> LocalVQEAudioProcessor::load(bool downloadModelIfMissing, int threads) {
    return load(LocalVQEModelStore::installed(), downloadModelIfMissing, threads);
}

std::unique_ptr<LocalVQEAudioProcessor> LocalVQEAudioProcessor::load(const LocalVQEModelStore& store,
                                                                     bool downloadModelIfMissing, int threads) {
    const fs::path model = store.resolveModelURL(downloadModelIfMissing);
    const fs::path library =
        LocalVQELibraryLocator::resolve(platform::environmentValue("TANDREL_LOCALVQE_LIBRARY_PATH"), runningExecutable());
    return std::make_unique<LocalVQEAudioProcessor>(model, library, threads);
}

LocalVQEAudioProcessor::LocalVQEAudioProcessor(const fs::path& modelURL, const fs::path& libraryURL, int threads)
    : modelPath_(modelURL.string()), libraryPath_(libraryURL.string()) {
    char error[2048] = {};
    context_ = tandrel_localvqe_create(modelPath_.c_str(), libraryPath_.c_str(), threads, error, sizeof error);
    if (context_ == nullptr) {
        throw LocalVQEError::loadFailed(error);
    }
    sampleRate_ = tandrel_localvqe_sample_rate(context_);
    frameSize_ = tandrel_localvqe_hop_length(context_);
    if (sampleRate_ != 16000 || frameSize_ != 256) {
        const int rate = sampleRate_;
        const int hop = frameSize_;
        tandrel_localvqe_destroy(context_);
        context_ = nullptr;
        throw LocalVQEError::invalidRuntime(rate, hop);
    }
}

LocalVQEAudioProcessor::~LocalVQEAudioProcessor() { tandrel_localvqe_destroy(context_); }

void LocalVQEAudioProcessor::reset() {
    if (context_ != nullptr) {
        tandrel_localvqe_reset(context_);
    }
}

std::vector<float> LocalVQEAudioProcessor::processFrame(std::span<const float> mic, std::span<const float> reference) {
    if (context_ == nullptr) {
        throw LocalVQEError::loadFailed("runtime is not loaded");
    }
    if (static_cast<int>(mic.size()) != frameSize_ || reference.size() != mic.size()) {
        throw LocalVQEError::processFailed("expected " + std::to_string(frameSize_) + " samples, got mic=" +
                                           std::to_string(mic.size()) + ", reference=" + std::to_string(reference.size()));
    }
    std::vector<float> output(static_cast<std::size_t>(frameSize_), 0.0F);
    const int status = tandrel_localvqe_process_frame_f32(context_, mic.data(), reference.data(), frameSize_, output.data());
    if (status != 0) {
        throw LocalVQEError::processFailed(tandrel_localvqe_last_error(context_));
    }
    return output;
}

}  // namespace tandrel
