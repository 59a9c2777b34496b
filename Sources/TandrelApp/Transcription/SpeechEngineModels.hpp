#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TandrelApp/LocalSpeechEngines/EngineModelStore.hpp"

namespace tandrel {

// The model file of one whisper.cpp engine model and the store that downloads, verifies and
// re-hashes it (Catalogues/speech-engine-files.json holds the pinned revisions and digests).
// Immutable; any thread.
class SpeechEngineModel {
public:
    // `pinnedFiles` is the catalogue object of this model: repository, commit and files.
    SpeechEngineModel(EngineModelStoreDescription description, std::string pinnedFiles, std::string fileName,
                      std::filesystem::path modelsRoot);

    // A Whisper model by either name form ("tiny.en" or "openai_whisper-tiny.en"): one folder,
    // "whisperrun/openai_whisper-<name>" below the models root, and one file.
    // `pinnedFiles` replaces the catalogue's record when given.
    static std::shared_ptr<const SpeechEngineModel> whisper(const std::string& modelName,
                                                            const std::filesystem::path& modelsRoot,
                                                            std::optional<std::string> pinnedFiles = std::nullopt);
    // Parakeet TDT 0.6B, version 2 or 3, in folder "sonvik/parakeet-tdt-0.6b-v<version>".
    static std::shared_ptr<const SpeechEngineModel> parakeet(int version, const std::filesystem::path& modelsRoot,
                                                             std::optional<std::string> pinnedFiles = std::nullopt);

    static std::string whisperFolderName(const std::string& modelName);

    const EngineModelStore& store() const { return store_; }
    // The same store with another status for its checking step (the repair says so).
    EngineModelStore storeWithCheckingStatus(const std::string& status) const;
    const std::string& fileName() const { return fileName_; }
    // The folder the model's downloads and ready copy live in.
    std::filesystem::path folder() const { return store_.defaultCacheDirectory(); }

private:
    std::shared_ptr<const std::string> pinnedFiles_;
    EngineModelStoreDescription description_;
    EngineModelStore store_;
    std::string fileName_;
    std::filesystem::path modelsRoot_;
};

// The mono 16 kHz samples of a 16-bit PCM WAV file, the input of every whisper.cpp engine.
// Throws the reader's errors, and a clear error for any other sample rate.
std::vector<float> readSpeechSamples(const std::filesystem::path& wavFile);

// Whether samples carry no signal at all (16-bit digital silence): the engines answer such a
// recording with no text instead of letting the model make some up.
bool isDigitalSilence(const std::vector<float>& samples);

// `text` without leading and trailing white space and line breaks.
std::string trimmedTranscript(const std::string& text);
// The number of characters (code points) of UTF-8 text.
std::int64_t characterCount(const std::string& text);

}  // namespace tandrel
