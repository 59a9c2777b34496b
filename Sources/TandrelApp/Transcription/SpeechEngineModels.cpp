#include "TandrelApp/Transcription/SpeechEngineModels.hpp"

#include <nlohmann/json.hpp>

#include <cmath>

#include "Concurrency/Error.hpp"
#include "TandrelApp/TemporaryArtifacts/WavReader.hpp"

namespace tandrel {

namespace speech_engine_catalogues {
extern const std::string_view engineFiles;
}  // namespace speech_engine_catalogues

namespace {

namespace fs = std::filesystem;

// The catalogue object of one model, as its own JSON text; "{}" when the catalogue lacks it,
// which the store treats as not pinned.
std::string pinnedFilesOf(const std::string& backend, const std::string& model)
{
    static const nlohmann::json catalogue = nlohmann::json::parse(speech_engine_catalogues::engineFiles);
    for (const auto& entry : catalogue.value(backend, nlohmann::json::array())) {
        if (entry.value("model", "") == model) {
            nlohmann::json pinned = entry;
            pinned.erase("model");
            return pinned.dump();
        }
    }
    return "{}";
}

std::string firstFileOf(const std::string& pinnedFiles, const std::string& fallback)
{
    const auto json = nlohmann::json::parse(pinnedFiles, nullptr, false);
    if (json.is_object() && json.contains("files") && json["files"].is_array() && !json["files"].empty() &&
        json["files"][0].is_object() && json["files"][0].contains("relativePath") &&
        json["files"][0]["relativePath"].is_string()) {
        return json["files"][0]["relativePath"].get<std::string>();
    }
    return fallback;
}

}  // namespace

SpeechEngineModel::SpeechEngineModel(EngineModelStoreDescription description, std::string pinnedFiles,
                                     std::string fileName, fs::path modelsRoot)
    : pinnedFiles_(std::make_shared<const std::string>(std::move(pinnedFiles))),
      description_([&] {
          description.looseFiles = {fileName};
          description.catalogue = *pinnedFiles_;
          return std::move(description);
      }()),
      store_(description_, modelsRoot),
      fileName_(std::move(fileName)),
      modelsRoot_(std::move(modelsRoot))
{
}

std::string SpeechEngineModel::whisperFolderName(const std::string& modelName)
{
    static const std::string prefix = "openai_whisper-";
    return modelName.rfind(prefix, 0) == 0 ? modelName : prefix + modelName;
}

std::shared_ptr<const SpeechEngineModel> SpeechEngineModel::whisper(const std::string& modelName,
                                                                    const fs::path& modelsRoot,
                                                                    std::optional<std::string> pinnedFiles)
{
    const std::string folder = whisperFolderName(modelName);
    const std::string shortName = folder.substr(std::string("openai_whisper-").size());
    std::string pinned = pinnedFiles ? std::move(*pinnedFiles) : pinnedFilesOf("whisper", shortName);
    std::string file = firstFileOf(pinned, "ggml-" + shortName + ".bin");
    return std::make_shared<const SpeechEngineModel>(
        EngineModelStoreDescription{folder, "TANDREL_WHISPER_MODEL_DIR", "Whisper " + shortName, {}, {},
                                    "Checking Whisper model files...", "Downloading Whisper...",
                                    "Verifying Whisper model...", "Loading Whisper model...", "Loading Whisper model...",
                                    {}},
        std::move(pinned), std::move(file), modelsRoot / "whisperrun");
}

std::shared_ptr<const SpeechEngineModel> SpeechEngineModel::parakeet(int version, const fs::path& modelsRoot,
                                                                     std::optional<std::string> pinnedFiles)
{
    const std::string name = "parakeet-tdt-0.6b-v" + std::to_string(version);
    std::string pinned = pinnedFiles ? std::move(*pinnedFiles) : pinnedFilesOf("sonvik", name);
    std::string file = firstFileOf(pinned, "ggml-" + name + ".bin");
    const std::string label = "Parakeet v" + std::to_string(version);
    return std::make_shared<const SpeechEngineModel>(
        EngineModelStoreDescription{name, "TANDREL_PARAKEET_MODEL_DIR", label, {}, {}, "Checking " + label + "...",
                                    "Downloading " + label + "...", "Verifying " + label + "...", "Loading " + label + "...",
                                    "Loading " + label + "...", {}},
        std::move(pinned), std::move(file), modelsRoot / "sonvik");
}

EngineModelStore SpeechEngineModel::storeWithCheckingStatus(const std::string& status) const
{
    EngineModelStoreDescription description = description_;
    description.sizingStatus = status;
    return EngineModelStore(std::move(description), modelsRoot_);
}

std::vector<float> readSpeechSamples(const fs::path& wavFile)
{
    auto data = WavReader::readFloatMonoWAV(wavFile);
    if (data.sampleRate != 16000) {
        throw Error("SpeechEngineModels", 1,
                    "The recording " + wavFile.filename().string() + " has " + std::to_string(data.sampleRate) +
                        " samples per second; the speech engines need 16000.");
    }
    return std::move(data.samples);
}

bool isDigitalSilence(const std::vector<float>& samples)
{
    // One step of 16-bit PCM either side of zero.
    constexpr float threshold = 1.5f / 32768.0f;
    for (const float sample : samples) {
        if (!(std::abs(sample) < threshold)) {
            return false;
        }
    }
    return true;
}

std::string trimmedTranscript(const std::string& text)
{
    static constexpr const char* blanks = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::int64_t characterCount(const std::string& text)
{
    std::int64_t count = 0;
    for (const unsigned char byte : text) {
        count += (byte & 0xC0) != 0x80 ? 1 : 0;
    }
    return count;
}

}  // namespace tandrel
