#include "SpeakerDiarizationKit/LocalSpeakers.hpp"

#include <algorithm>
#include <cmath>

namespace tandrel {

namespace {

constexpr int sampleRate = 16000;

// The local speakers of each powerset class: none, A, B, C, A+B, A+C, B+C.
constexpr std::array<std::array<bool, WindowSpeakers::localSpeakers>, 7> powerset{{{false, false, false},
                                                                                   {true, false, false},
                                                                                   {false, true, false},
                                                                                   {false, false, true},
                                                                                   {true, true, false},
                                                                                   {true, false, true},
                                                                                   {false, true, true}}};

}  // namespace

int diarizationWindowSamples(const OfflineDiarizerModels& models, std::optional<int> setting) {
    constexpr int openWindowSamples = 10 * sampleRate;
    return std::max(1, setting.value_or(models.segmentationWindowSamples().value_or(openWindowSamples)));
}

WindowSpeakers WindowSpeakers::analyse(const OfflineDiarizerModels& models, const std::vector<float>& window,
                                       double minEmbeddingSeconds, std::stop_token stop) {
    const OfflineDiarizerModels::Segmentation segmentation = models.segment(window, stop);
    WindowSpeakers result;
    result.frames = segmentation.frames;
    result.frameSamples = static_cast<double>(window.size()) / segmentation.frames;
    result.activeCount.assign(static_cast<std::size_t>(segmentation.frames), 0);
    std::array<std::vector<bool>, localSpeakers> active;
    active.fill(std::vector<bool>(static_cast<std::size_t>(segmentation.frames), false));
    std::array<int, localSpeakers> alone{};
    for (int frame = 0; frame < segmentation.frames; ++frame) {
        const float* scores = segmentation.logProbabilities.data() + static_cast<std::ptrdiff_t>(frame) * segmentation.classes;
        const auto best = static_cast<std::size_t>(std::max_element(scores, scores + segmentation.classes) - scores);
        int count = 0;
        for (std::size_t s = 0; s < localSpeakers; ++s) {
            active[s][static_cast<std::size_t>(frame)] = powerset[best][s];
            count += powerset[best][s] ? 1 : 0;
        }
        result.activeCount[static_cast<std::size_t>(frame)] = count;
        for (std::size_t s = 0; s < localSpeakers && count == 1; ++s) {
            alone[s] += powerset[best][s] ? 1 : 0;
        }
    }
    for (std::size_t s = 0; s < localSpeakers; ++s) {
        if (std::find(active[s].begin(), active[s].end(), true) == active[s].end()) {
            continue;
        }
        // The speaker's own time only: the embedding must not hear the others.
        const bool ownOnly = alone[s] > 0;
        std::vector<float> masked(window.size(), 0.0F);
        for (int frame = 0; frame < segmentation.frames; ++frame) {
            const auto f = static_cast<std::size_t>(frame);
            if (!active[s][f] || (ownOnly && result.activeCount[f] != 1)) {
                continue;
            }
            const auto from = static_cast<std::size_t>(std::llround(frame * result.frameSamples));
            const auto to = std::min(window.size(), static_cast<std::size_t>(std::llround((frame + 1) * result.frameSamples)));
            std::copy(window.begin() + static_cast<std::ptrdiff_t>(from), window.begin() + static_cast<std::ptrdiff_t>(to),
                      masked.begin() + static_cast<std::ptrdiff_t>(from));
        }
        Speaker speaker;
        speaker.local = static_cast<int>(s);
        speaker.active = active[s];
        speaker.embedding = models.embed(masked, stop);
        speaker.ownSeconds = alone[s] * result.frameSamples / sampleRate;
        const bool finite = std::all_of(speaker.embedding.begin(), speaker.embedding.end(),
                                        [](float value) { return std::isfinite(value); });
        const bool pointsSomewhere = std::any_of(speaker.embedding.begin(), speaker.embedding.end(),
                                                 [](float value) { return value != 0; });
        speaker.clean = finite && pointsSomewhere && speaker.ownSeconds >= minEmbeddingSeconds;
        result.speakers.push_back(std::move(speaker));
    }
    return result;
}

}  // namespace tandrel
