#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Concurrency/Error.hpp"
#include "TandrelApp/EchoCancellation/MeetingAecProcessor.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifact.hpp"

struct tandrel_localvqe_context;

namespace tandrel {

class LocalVQEError : public Error {
public:
    enum class Case { modelMissing = 1, libraryMissing, loadFailed, invalidRuntime, processFailed };
    static constexpr const char* domain = "LocalVQEError";

    static LocalVQEError modelMissing(const std::filesystem::path& file);
    static LocalVQEError libraryMissing(const std::vector<std::filesystem::path>& tried);
    static LocalVQEError loadFailed(const std::string& text);
    static LocalVQEError invalidRuntime(int sampleRate, int hopLength);
    static LocalVQEError processFailed(const std::string& text);
    Case errorCase() const noexcept { return case_; }

private:
    LocalVQEError(Case errorCase, std::string description);
    Case case_;
};

// Makes concurrent requests for the missing model share one download and its outcome; a call
// after the end starts afresh, so a failure is not remembered. Thread-safe.
class LocalVQEDownloadCoordinator {
public:
    static LocalVQEDownloadCoordinator& shared();
    std::filesystem::path resolve(const std::function<std::filesystem::path()>& operation);

private:
    std::mutex mutex_;
    std::optional<std::pair<std::uint64_t, std::shared_future<std::filesystem::path>>> inFlight_;
    std::uint64_t nextID_ = 0;
};

// Finds the LocalVQE GGUF model and proves it is the pinned file before anything loads it.
struct LocalVQEModelStore {
    static constexpr const char* fileName = "localvqe-v1.2-1.3M-f32.gguf";
    static AuthenticatedModelArtifact pinnedArtifact();
    // <support>/Models/localvqe.
    static std::filesystem::path defaultCacheDirectory();
    // The copy an installation ships: <prefix>/share/tandrel/Models/localvqe/<file> beside the running program.
    static std::optional<std::filesystem::path> installedModelURL();
    static LocalVQEModelStore installed();

    AuthenticatedModelArtifact artifact;
    std::filesystem::path cacheDirectory;
    std::optional<std::filesystem::path> bundledModelURL;
    LocalVQEDownloadCoordinator* coordinator = &LocalVQEDownloadCoordinator::shared();
    // Where the file is fetched from when not the artifact's own address (a loopback stand-in in
    // tests); the artifact, its https source and its digest stay what is verified and recorded.
    std::string transferAddress;

    // TANDREL_LOCALVQE_MODEL_PATH, the verified copy, the shipped copy, then (when allowed) one
    // shared download installed into the verified store. Blocking.
    std::filesystem::path resolveModelURL(bool downloadIfMissing) const;
    // Where the verified store keeps its ready copy.
    std::filesystem::path readyCopyURL() const;

private:
    std::filesystem::path download() const;
};

// Finds the LocalVQE runtime library, which is loaded at run time by path.
struct LocalVQELibraryLocator {
    static const std::vector<std::string>& libraryNames();  // liblocalvqe.so, liblocalvqe.so.0.1.0, liblocalvqe_shared.so
    // The program's own folder, <prefix>/lib/tandrel, <prefix>/lib; each with the names in order.
    static std::vector<std::filesystem::path> candidateURLs(const std::filesystem::path& executable);
    // A non-empty explicit path must name a file; otherwise the first existing candidate.
    static std::filesystem::path resolve(const std::optional<std::string>& explicitPath,
                                         const std::filesystem::path& executable);
};

// LocalVQE as the meeting echo canceller's processor: 16 kHz, 256-sample frames.
class LocalVQEAudioProcessor : public MeetingAecProcessor {
public:
    // The model from the store (downloaded when allowed and missing), the library from
    // TANDREL_LOCALVQE_LIBRARY_PATH or the installation. Blocking; throws the failing step's error.
    static std::unique_ptr<LocalVQEAudioProcessor> load(bool downloadModelIfMissing, int threads);
    static std::unique_ptr<LocalVQEAudioProcessor> load(const LocalVQEModelStore& store, bool downloadModelIfMissing,
                                                        int threads);

    LocalVQEAudioProcessor(const std::filesystem::path& modelURL, const std::filesystem::path& libraryURL, int threads);
    ~LocalVQEAudioProcessor() override;
    LocalVQEAudioProcessor(const LocalVQEAudioProcessor&) = delete;
    LocalVQEAudioProcessor& operator=(const LocalVQEAudioProcessor&) = delete;

    const std::string& name() const override { return name_; }
    int frameSize() const override { return frameSize_; }
    int sampleRate() const override { return sampleRate_; }
    void reset() override;
    std::vector<float> processFrame(std::span<const float> mic, std::span<const float> reference) override;

private:
    std::string name_ = "localvqe";
    std::string modelPath_;
    std::string libraryPath_;
    tandrel_localvqe_context* context_ = nullptr;
    int frameSize_ = 256;
    int sampleRate_ = 16000;
};

}  // namespace tandrel
