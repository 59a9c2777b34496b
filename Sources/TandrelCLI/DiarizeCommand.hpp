#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "SpeakerDiarizationKit/DiarizationResult.hpp"
#include "TandrelCLI/DiarizationScoring.hpp"

namespace tandrel {

// The on-device offline speaker diarizer with exclusive (non-overlapping) output segments as the
// diarize commands use it: its models are prepared once, then any number of audio files are
// processed one after the other. Errors (a missing model, an unreadable file) are thrown as they
// are, with a description that says what to do. Not thread-safe; one invocation's thread only.
class DiarizationEngine {
public:
    virtual ~DiarizationEngine() = default;
    virtual void prepareModels() = 0;
    // The file is decoded by the engine itself.
    virtual std::vector<TimedSpeakerSegment> process(const std::filesystem::path& audioFile) = 0;
};

using DiarizationEngineFactory = std::function<std::unique_ptr<DiarizationEngine>()>;
// The offline diarizer of SpeakerDiarizationKit with exclusive segments, its models read from
// `modelsFolder` (default: the model cache's speaker-diarization folder).
DiarizationEngineFactory builtInOfflineDiarizer(std::optional<std::string> modelsFolder);

// Segments sorted by start (stably), speakers renamed spk1, spk2, … in the order they first speak.
std::vector<ScoredSegment> stableLabeledSegments(const std::vector<TimedSpeakerSegment>& segments);

struct DiarizeRunOptions {
    std::string audioPath;
    std::optional<std::string> rttmOut;
    std::optional<std::string> uri;
    std::optional<std::string> models;
};

// `diarize run`: RTTM on `output`, or into --rttm-out (atomically) with a "wrote" line on `error`.
void runDiarize(const DiarizeRunOptions& options, const DiarizationEngineFactory& diarizer, std::ostream& output,
                std::ostream& error);

struct DiarizeEvalOptions {
    std::string corpus;
    std::optional<std::string> baseline;
    std::optional<std::string> reportOut;
    // Hypothesis RTTM files named <name>.rttm, scored in place of running the diarizer.
    std::optional<std::string> hypotheses;
    std::optional<std::string> models;
    bool updateBaseline = false;
    bool force = false;
    double collar = 0.25;
};

struct CorpusPair {
    std::string name;
    std::filesystem::path wav;
    std::filesystem::path rttm;
};

// The <name>.wav files of `corpus` (extension in any case) that have a <name>.rttm beside them,
// sorted by name; nothing when the folder cannot be listed.
std::vector<CorpusPair> discoverPairs(const std::filesystem::path& corpus);

// `diarize eval`: per-file lines on `error`, the JSON report on `output`, then the ratchet.
void runDiarizeEval(const DiarizeEvalOptions& options, const DiarizationEngineFactory& diarizer, std::ostream& output,
                    std::ostream& error);

}  // namespace tandrel
