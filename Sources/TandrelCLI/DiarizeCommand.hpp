#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "TandrelCLI/DiarizationScoring.hpp"

namespace tandrel {

// One timed speaker segment as an offline diarizer answers it.
struct DiarizedSegment {
    std::string speakerID;
    float start = 0;
    float end = 0;
};

// The on-device offline speaker diarizer with exclusive (non-overlapping) output segments: its
// models are prepared once, then any number of audio files are processed one after the other.
// Errors (a missing model, an unreadable file) are thrown as they are, with a description that
// says what to do. Not thread-safe; one invocation's thread only.
class OfflineDiarizer {
public:
    virtual ~OfflineDiarizer() = default;
    virtual void prepareModels() = 0;
    // The file is decoded and resampled by the diarizer itself.
    virtual std::vector<DiarizedSegment> process(const std::filesystem::path& audioFile) = 0;
};

// Creates the diarizer of this build, or none when the build has no diarization engine.
using OfflineDiarizerFactory = std::function<std::unique_ptr<OfflineDiarizer>()>;
OfflineDiarizerFactory builtInOfflineDiarizer();

// Segments sorted by start (stably), speakers renamed spk1, spk2, … in the order they first speak.
std::vector<ScoredSegment> stableLabeledSegments(const std::vector<DiarizedSegment>& segments);

struct DiarizeRunOptions {
    std::string audioPath;
    std::optional<std::string> rttmOut;
    std::optional<std::string> uri;
};

// `diarize run`: RTTM on `output`, or into --rttm-out (atomically) with a "wrote" line on `error`.
void runDiarize(const DiarizeRunOptions& options, const OfflineDiarizerFactory& diarizer, std::ostream& output,
                std::ostream& error);

struct DiarizeEvalOptions {
    std::string corpus;
    std::optional<std::string> baseline;
    std::optional<std::string> reportOut;
    // Hypothesis RTTM files named <name>.rttm, scored in place of running the diarizer.
    std::optional<std::string> hypotheses;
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
void runDiarizeEval(const DiarizeEvalOptions& options, const OfflineDiarizerFactory& diarizer, std::ostream& output,
                    std::ostream& error);

}  // namespace tandrel
