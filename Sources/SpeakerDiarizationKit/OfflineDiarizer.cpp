#include "SpeakerDiarizationKit/OfflineDiarizer.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "Concurrency/CancellationError.hpp"
#include "SpeakerDiarizationKit/LocalSpeakers.hpp"
#include "SpeakerDiarizationKit/SpeakerClustering.hpp"
#include "SpeakerDiarizationKit/SpeakerDiarizationError.hpp"
#include "TandrelCore/Audio/WavReader.hpp"

namespace tandrel {

namespace {

// One local speaker of one window.
struct LocalSpeaker {
    int startFrame = 0;                    // the window's first frame on the recording's frame grid
    std::vector<bool> active;              // per frame of the window
    std::vector<float> embedding;
    bool clean = false;                    // enough speech of its own for the clustering
    int cluster = 0;
};

void throwIfStopped(const std::stop_token& stop) {
    if (stop.stop_requested()) {
        throw CancellationError();
    }
}

}  // namespace

OfflineDiarizer::OfflineDiarizer(OfflineDiarizerConfig config) : config_(config) {}

void OfflineDiarizer::initialize(std::shared_ptr<const OfflineDiarizerModels> models) { models_ = std::move(models); }

DiarizationResult OfflineDiarizer::process(const std::vector<float>& samples, std::stop_token stop) const {
    if (!models_) {
        throw SpeakerDiarizationError(SpeakerDiarizationError::Code::notInitialized,
                                      "The speaker diarizer has no models: initialize it before processing audio.");
    }
    DiarizationResult result;
    const int window = diarizationWindowSamples(*models_, config_.windowSamples);
    if (samples.empty()) {
        return result;
    }
    const auto sampleCount = static_cast<std::int64_t>(samples.size());

    // The first window tells the frame grid: every window has the same number of frames.
    std::vector<LocalSpeaker> speakers;
    std::vector<int> speakerCountSum;  // per recording frame: local speakers active, over all windows
    std::vector<int> coverage;         // per recording frame: windows that saw it
    double frameSamples = 0;
    int framesPerWindow = 0;
    int stepFrames = 0;
    int windowCount = 1;
    for (int index = 0; index < windowCount; ++index) {
        throwIfStopped(stop);
        const std::int64_t start =
            index == 0 ? 0 : static_cast<std::int64_t>(std::llround(index * stepFrames * frameSamples));
        std::vector<float> chunk(static_cast<std::size_t>(window), 0.0F);
        if (start < sampleCount) {
            std::copy_n(samples.begin() + start, std::min<std::int64_t>(sampleCount - start, window), chunk.begin());
        }
        WindowSpeakers local = WindowSpeakers::analyse(*models_, chunk, config_.minEmbeddingSeconds, stop);
        if (index == 0) {
            framesPerWindow = local.frames;
            frameSamples = local.frameSamples;
            stepFrames = std::max(1, static_cast<int>(std::lround(framesPerWindow * config_.stepRatio)));
            const auto stepSamples = stepFrames * frameSamples;
            if (sampleCount > window) {
                windowCount = 1 + static_cast<int>(std::ceil(static_cast<double>(sampleCount - window) / stepSamples));
            }
            const auto totalFrames = static_cast<std::size_t>(std::ceil(static_cast<double>(sampleCount) / frameSamples));
            speakerCountSum.assign(totalFrames, 0);
            coverage.assign(totalFrames, 0);
        } else if (local.frames != framesPerWindow) {
            throw SpeakerDiarizationError(SpeakerDiarizationError::Code::unsupportedModel,
                                          "The segmentation model answered windows with different numbers of frames.");
        }
        const int startFrame = index * stepFrames;
        for (int frame = 0; frame < framesPerWindow; ++frame) {
            const auto global = static_cast<std::size_t>(startFrame + frame);
            if (global < coverage.size()) {
                ++coverage[global];
                speakerCountSum[global] += local.activeCount[static_cast<std::size_t>(frame)];
            }
        }
        for (WindowSpeakers::Speaker& speaker : local.speakers) {
            speakers.push_back({startFrame, std::move(speaker.active), std::move(speaker.embedding), speaker.clean, 0});
        }
    }
    if (speakers.empty()) {
        return result;
    }

    // Clean embeddings make the clusters; the others join the nearest cluster mean.
    std::vector<std::vector<float>> clean;
    std::vector<std::size_t> cleanIndex;
    for (std::size_t i = 0; i < speakers.size(); ++i) {
        if (speakers[i].clean) {
            clean.push_back(speakers[i].embedding);
            cleanIndex.push_back(i);
        }
    }
    SpeakerClustering::Settings settings;
    settings.threshold = config_.clusteringThreshold;
    settings.maxClusters = config_.maxSpeakers;
    settings.minClusterSize = config_.minClusterSize;
    const std::vector<int> labels = SpeakerClustering::cluster(clean, settings);
    const int clusterCount = labels.empty() ? 1 : *std::max_element(labels.begin(), labels.end()) + 1;
    const std::size_t dimensions = speakers.front().embedding.size();
    std::vector<std::vector<double>> centroids(static_cast<std::size_t>(clusterCount), std::vector<double>(dimensions, 0.0));
    for (std::size_t k = 0; k < labels.size(); ++k) {
        speakers[cleanIndex[k]].cluster = labels[k];
        const auto& embedding = speakers[cleanIndex[k]].embedding;
        double norm = 0;
        for (const float value : embedding) {
            norm += static_cast<double>(value) * value;
        }
        norm = std::sqrt(norm);
        for (std::size_t d = 0; d < dimensions && d < embedding.size() && norm > 0; ++d) {
            centroids[static_cast<std::size_t>(labels[k])][d] += embedding[d] / norm;
        }
    }
    const auto asFloats = [](const std::vector<double>& values) { return std::vector<float>(values.begin(), values.end()); };
    for (LocalSpeaker& speaker : speakers) {
        if (speaker.clean || labels.empty()) {
            continue;
        }
        double best = 2;
        for (int c = 0; c < clusterCount; ++c) {
            const double d = SpeakerClustering::cosineDistance(speaker.embedding, asFloats(centroids[static_cast<std::size_t>(c)]));
            if (d < best) {
                best = d;
                speaker.cluster = c;
            }
        }
    }

    // Each frame: as many speakers as the windows heard on average, the most voted clusters first.
    const std::size_t totalFrames = coverage.size();
    std::vector<std::vector<int>> votes(totalFrames, std::vector<int>(static_cast<std::size_t>(clusterCount), 0));
    for (const LocalSpeaker& speaker : speakers) {
        for (int frame = 0; frame < framesPerWindow; ++frame) {
            const auto global = static_cast<std::size_t>(speaker.startFrame + frame);
            if (global < totalFrames && speaker.active[static_cast<std::size_t>(frame)]) {
                ++votes[global][static_cast<std::size_t>(speaker.cluster)];
            }
        }
    }
    std::vector<std::vector<bool>> speaking(static_cast<std::size_t>(clusterCount), std::vector<bool>(totalFrames, false));
    for (std::size_t frame = 0; frame < totalFrames; ++frame) {
        if (coverage[frame] == 0) {
            continue;
        }
        int count = static_cast<int>(std::lround(static_cast<double>(speakerCountSum[frame]) / coverage[frame]));
        if (config_.exclusiveSegments) {
            count = std::min(count, 1);
        }
        std::vector<int> order(static_cast<std::size_t>(clusterCount));
        for (int c = 0; c < clusterCount; ++c) {
            order[static_cast<std::size_t>(c)] = c;
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return votes[frame][static_cast<std::size_t>(a)] > votes[frame][static_cast<std::size_t>(b)]; });
        for (int rank = 0; rank < count && rank < clusterCount; ++rank) {
            const int c = order[static_cast<std::size_t>(rank)];
            if (votes[frame][static_cast<std::size_t>(c)] > 0) {
                speaking[static_cast<std::size_t>(c)][frame] = true;
            }
        }
    }

    // Runs of frames become segments; speakers are named by their first turn.
    const double totalSeconds = static_cast<double>(sampleCount) / sampleRate;
    struct Run {
        std::size_t first;
        std::size_t last;
        int cluster;
    };
    std::vector<Run> runs;
    for (int c = 0; c < clusterCount; ++c) {
        const auto& frames = speaking[static_cast<std::size_t>(c)];
        for (std::size_t frame = 0; frame < totalFrames;) {
            if (!frames[frame]) {
                ++frame;
                continue;
            }
            std::size_t end = frame;
            while (end + 1 < totalFrames && frames[end + 1]) {
                ++end;
            }
            runs.push_back({frame, end, c});
            frame = end + 1;
        }
    }
    std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
    std::map<int, std::string> names;
    for (const Run& run : runs) {
        auto [found, isNew] = names.try_emplace(run.cluster);
        if (isNew) {
            found->second = "S" + std::to_string(names.size());
        }
        const double start = static_cast<double>(run.first) * frameSamples / sampleRate;
        const double end = std::min(totalSeconds, static_cast<double>(run.last + 1) * frameSamples / sampleRate);
        result.segments.push_back({found->second, static_cast<float>(start), static_cast<float>(end)});
    }
    for (const auto& [cluster, name] : names) {
        result.speakerEmbeddings[name] = asFloats(centroids[static_cast<std::size_t>(cluster)]);
    }
    if (config_.exposeChunkEmbeddings) {
        for (const LocalSpeaker& speaker : speakers) {
            const auto found = names.find(speaker.cluster);
            const double start = speaker.startFrame * frameSamples / sampleRate;
            result.chunkEmbeddings.push_back({static_cast<float>(start),
                                              static_cast<float>(start + static_cast<double>(window) / sampleRate),
                                              found != names.end() ? found->second : std::string(), speaker.embedding});
        }
    }
    return result;
}

DiarizationResult OfflineDiarizer::process(const std::filesystem::path& audioFile, std::stop_token stop) const {
    return process(readDiarizationSamples(audioFile), stop);
}

std::vector<float> readDiarizationSamples(const std::filesystem::path& audioFile) {
    WavReader::WavData data = WavReader::readFloatMonoWAV(audioFile);
    if (data.sampleRate != OfflineDiarizer::sampleRate) {
        throw SpeakerDiarizationError(SpeakerDiarizationError::Code::unsupportedAudio,
                                      "The recording " + audioFile.string() + " has " + std::to_string(data.sampleRate) +
                                          " samples per second; the speaker diarizer reads 16000 (convert it with "
                                          "`sox <in> -r 16000 -c 1 <out>.wav`).");
    }
    return std::move(data.samples);
}

}  // namespace tandrel
