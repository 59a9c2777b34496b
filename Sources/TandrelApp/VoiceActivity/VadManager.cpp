#include "TandrelApp/VoiceActivity/VadManager.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <utility>

#include "Platform/Files/Files.hpp"
#include "Platform/Sound/SampleRateConverter.hpp"
#include "TandrelApp/TemporaryArtifacts/SHA256Digest.hpp"
#include "TandrelApp/TemporaryArtifacts/WavReader.hpp"

namespace tandrel {

namespace fs = std::filesystem;

VadModelError::VadModelError(Code code, std::string description)
    : Error(kDomain, static_cast<std::int64_t>(code), std::move(description)) {}

VadModelError VadModelError::modelNotFound(const std::vector<fs::path>& tried)
{
    std::string places;
    for (const auto& folder : tried) {
        places += (places.empty() ? "" : ", ") + folder.string();
    }
    return VadModelError(Code::modelNotFound, std::string("The voice detection model ") + VadManager::modelFileName +
                                                  " is not installed with Velloro; looked in: " + places +
                                                  ". Reinstall Velloro to restore it.");
}

VadModelError VadModelError::modelDamaged(const fs::path& model, const std::string& actualDigest)
{
    return VadModelError(Code::modelDamaged, "The voice detection model " + model.string() +
                                                 " is damaged (SHA-256 " + actualDigest + ", expected " +
                                                 VadManager::modelSHA256 + "). Reinstall Velloro to restore it.");
}

VadModelError VadModelError::unreadableAudio(const fs::path& file, const std::string& reason)
{
    return VadModelError(Code::unreadableAudio, "Voice detection cannot read " + file.string() + ": " + reason);
}

namespace {

std::optional<fs::path> programDirectory()
{
    const auto executable = platform::Files::runningExecutable();
    return executable ? std::optional(executable->parent_path()) : std::nullopt;
}

bool isFile(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The file's SHA-256, or none when it cannot be read.
std::optional<std::string> digestOf(const fs::path& file)
{
    std::ifstream input(file, std::ios::binary);
    if (!input) {
        return std::nullopt;
    }
    SHA256Digest digest;
    std::vector<char> buffer(1 << 16);
    while (input) {
        input.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        digest.update(buffer.data(), static_cast<std::size_t>(input.gcount()));
    }
    if (input.bad()) {
        return std::nullopt;
    }
    return digest.finishHex();
}

}  // namespace

VadManager::ModelFiles VadManager::ModelFiles::installed()
{
    ModelFiles files;
    const fs::path program = programDirectory().value_or(fs::path());
    files.onnxRuntimeLibrary = onnx::installedRuntimeLibrary(program);
    files.modelFolders = {program, program.parent_path() / "share" / "tandrel" / "silero-vad"};
#ifdef TANDREL_DEVELOPMENT_ONNXRUNTIME_LIBRARY
    if (!isFile(files.onnxRuntimeLibrary)) {
        files.onnxRuntimeLibrary = TANDREL_DEVELOPMENT_ONNXRUNTIME_LIBRARY;
    }
    files.modelFolders.emplace_back(TANDREL_DEVELOPMENT_SILERO_VAD_DIR);
#endif
    return files;
}

VadManager::VadManager(std::shared_ptr<onnx::Runtime> runtime, onnx::Session session, fs::path modelURL)
    : runtime_(std::move(runtime)), session_(std::move(session)), modelURL_(std::move(modelURL)) {}

std::shared_ptr<VadManager> VadManager::load(const ModelFiles& files)
{
    const auto folder = std::ranges::find_if(files.modelFolders, [](const fs::path& f) { return isFile(f / modelFileName); });
    if (folder == files.modelFolders.end()) {
        throw VadModelError::modelNotFound(files.modelFolders);
    }
    const fs::path model = *folder / modelFileName;
    std::error_code error;
    const auto size = fs::file_size(model, error);
    const auto digest = error || size != modelByteCount ? std::optional<std::string>("of a file of another size") : digestOf(model);
    if (!digest || *digest != modelSHA256) {
        throw VadModelError::modelDamaged(model, digest.value_or("unreadable"));
    }
    auto runtime = onnx::Runtime::load(files.onnxRuntimeLibrary);
    auto session = onnx::Session::open(runtime, model);
    return std::make_shared<VadManager>(std::move(runtime), std::move(session), model);
}

float VadManager::processFrame(std::span<const float> frame, StreamState& state, std::stop_token stop) const
{
    const auto outputs = session_.run(
        {{"input", {1, static_cast<std::int64_t>(frameSize)}, std::vector<float>(frame.begin(), frame.end())},
         {"state", {2, 1, 128}, state.recurrent},
         {"sr", {}, std::vector<std::int64_t>{sampleRate}}},
        {"output", "stateN"}, std::move(stop));
    state.recurrent = outputs[1].floats();
    return outputs[0].floats().at(0);
}

std::vector<float> VadManager::process(std::span<const float> samples, StreamState& state, std::stop_token stop) const
{
    std::vector<float> probabilities;
    std::size_t next = 0;
    if (!state.pending.empty()) {
        const std::size_t missing = frameSize - state.pending.size();
        if (samples.size() < missing) {
            state.pending.insert(state.pending.end(), samples.begin(), samples.end());
            return probabilities;
        }
        state.pending.insert(state.pending.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(missing));
        probabilities.push_back(processFrame(state.pending, state, stop));
        state.pending.clear();
        next = missing;
    }
    probabilities.reserve(probabilities.size() + (samples.size() - next) / frameSize);
    for (; next + frameSize <= samples.size(); next += frameSize) {
        probabilities.push_back(processFrame(samples.subspan(next, frameSize), state, stop));
    }
    state.pending.assign(samples.begin() + static_cast<std::ptrdiff_t>(next), samples.end());
    return probabilities;
}

std::vector<float> VadManager::speechProbabilities(std::span<const float> samples, std::stop_token stop) const
{
    StreamState state;
    auto probabilities = process(samples, state, stop);
    if (!state.pending.empty()) {
        std::vector<float> last = std::move(state.pending);
        last.resize(frameSize, 0.0f);
        probabilities.push_back(processFrame(last, state, stop));
    }
    return probabilities;
}

std::vector<float> VadManager::processFile(const fs::path& file, std::stop_token stop) const
{
    WavReader::WavData audio;
    try {
        audio = WavReader::readFloatMonoWAV(file);
    } catch (const Error& error) {
        throw VadModelError::unreadableAudio(file, error.description());
    }
    if (audio.sampleRate != sampleRate) {
        const auto converter = platform::SampleRateConverter::make(static_cast<int>(audio.sampleRate), static_cast<int>(sampleRate));
        if (!converter) {
            throw VadModelError::unreadableAudio(file, "its sample rate of " + std::to_string(audio.sampleRate) +
                                                           " Hz cannot be converted to 16000 Hz");
        }
        audio.samples = converter->convert(audio.samples);
    }
    return speechProbabilities(audio.samples, std::move(stop));
}

}  // namespace tandrel
