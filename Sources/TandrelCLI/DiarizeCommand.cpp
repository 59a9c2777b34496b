#include "TandrelCLI/DiarizeCommand.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "Platform/Files/Files.hpp"
#include "SpeakerDiarizationKit/OfflineDiarizer.hpp"
#include "TandrelCLI/CLIError.hpp"
#include "TandrelCLI/DiarizationEval.hpp"
#include "TandrelCLI/PrettyJSON.hpp"
#include "TandrelCLI/UTF8Input.hpp"

namespace tandrel {

namespace fs = std::filesystem;
using platform::Files;

namespace {

// The label of the toolkit's offline diarizer in reports and fresh baselines; hypotheses read
// from files carry their own label, so that their numbers are never taken for the diarizer's.
constexpr const char* diarizerEngine = "offline-community1";
constexpr const char* hypothesisFilesEngine = "rttm-hypotheses";

// The kit's offline diarizer with the toolkit defaults and exclusive segments.
class OfflineDiarizerEngine final : public DiarizationEngine {
public:
    explicit OfflineDiarizerEngine(fs::path modelsFolder)
        : modelsFolder_(std::move(modelsFolder)), diarizer_(exclusiveSegments()) {}

    void prepareModels() override { diarizer_.initialize(OfflineDiarizerModels::load(modelsFolder_)); }

    std::vector<TimedSpeakerSegment> process(const fs::path& audioFile) override {
        return diarizer_.process(audioFile).segments;
    }

private:
    static OfflineDiarizerConfig exclusiveSegments() {
        OfflineDiarizerConfig config = OfflineDiarizerConfig::defaultConfig();
        config.exclusiveSegments = true;
        return config;
    }

    fs::path modelsFolder_;
    OfflineDiarizer diarizer_;
};

std::unique_ptr<DiarizationEngine> preparedDiarizer(const DiarizationEngineFactory& factory) {
    std::unique_ptr<DiarizationEngine> diarizer = factory();
    diarizer->prepareModels();
    return diarizer;
}

// The text replaces the file whole or not at all: it goes to a file beside it, then over it.
void writeAtomically(const fs::path& file, std::string_view text) {
    const fs::path staging = file.parent_path() / ("." + file.filename().string() + ".tandrel-" +
                                                   std::to_string(::getpid()) + ".tmp");
    {
        const auto descriptor = Files::open(staging, O_WRONLY | O_CREAT | O_EXCL, 0644);
        try {
            Files::writeEverything(descriptor.get(), text, staging);
            Files::sync(descriptor.get(), staging);
        } catch (...) {
            Files::remove(staging);
            throw;
        }
    }
    try {
        Files::moveReplacing(staging, file);
    } catch (...) {
        std::error_code ignored;
        fs::remove(staging, ignored);
        throw;
    }
}

void writeReplacing(const fs::path& file, std::string_view bytes) {
    const auto descriptor = Files::open(file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Files::writeEverything(descriptor.get(), bytes, file);
}

std::string shortest(double value) { return nlohmann::json(value).dump(); }

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        out += (i > 0 ? std::string(separator) : std::string()) + parts[i];
    }
    return out;
}

// The baseline named by --baseline. Only a file that does not exist yet starts fresh, and only
// when the run is to seed it: a mistyped path must not pass the gate, and a file that cannot be
// read or decoded must not be overwritten.
DiarizationBaseline loadBaseline(const std::string& path, const DiarizeEvalOptions& options, const char* engine,
                                 std::ostream& error) {
    std::error_code ignored;
    if (fs::symlink_status(path, ignored).type() == fs::file_type::not_found) {
        if (!options.updateBaseline) {
            throw CLIError::invalidInput("No baseline file exists at " + path + ".",
                                         "Check the --baseline path, or pass --update-baseline to seed a new "
                                         "baseline there.");
        }
        error << "no baseline at " << path << " yet \u2014 seeding a fresh one.\n";
        return DiarizationBaseline::fresh(options.collar, engine);
    }
    try {
        return baselineFromJSON(nlohmann::json::parse(readUTF8File(path)));
    } catch (const nlohmann::json::exception& failure) {
        throw CLIError::invalidInput("The baseline " + path + " is not valid JSON: " + failure.what(),
                                     "Restore the file from version control; it is left as it is.");
    } catch (const Error& failure) {
        throw CLIError::invalidInput("The baseline " + path + " cannot be used: " + failure.description(),
                                     "Restore the file from version control; it is left as it is.");
    }
}

void applyRatchet(const DiarizeEvalOptions& options, const DiarizationAggregate& measured, const char* engine,
                  std::ostream& error) {
    if (!options.baseline) {
        if (options.updateBaseline) {
            throw CLIError::invalidInput("--update-baseline needs --baseline <path>.",
                                         "Pass --baseline scripts/quality/diarization-baseline.json.");
        }
        return;
    }
    const std::string& path = *options.baseline;
    const DiarizationBaseline baseline = loadBaseline(path, options, engine, error);
    // Numbers measured with another collar are other numbers: comparing them would be meaningless.
    if (baseline.aggregate && baseline.collarSeconds != options.collar) {
        throw CLIError::invalidInput(
            "The baseline " + path + " was recorded with a collar of " + shortest(baseline.collarSeconds) +
                " s, but this run used " + shortest(options.collar) + " s; the numbers cannot be compared.",
            "Re-run with --collar " + shortest(baseline.collarSeconds) +
                " to match the baseline, or keep a separate baseline file for this collar.");
    }

    if (options.updateBaseline) {
        if (const auto updated = DiarizationRatchet::tighten(baseline, measured, options.force)) {
            DiarizationBaseline written = *updated;
            if (!baseline.aggregate) {
                written.collarSeconds = options.collar;  // the collar of the numbers it now holds
            }
            writeReplacing(path, prettyJSON(toJSON(written)));
            error << "baseline updated: " << path << "\n";
            return;
        }
        if (baseline.aggregate && !DiarizationRatchet::compare(measured, *baseline.aggregate).regressions.empty()) {
            throw CLIError::invalidInput(
                "Refusing to loosen the baseline \u2014 this run regressed. Investigate, or pass --force to "
                "re-baseline deliberately.",
                "Re-run after fixing the regression, or `--force` if the reference changed.");
        }
        error << "baseline unchanged (no improvement).\n";
        return;
    }

    if (!baseline.aggregate) {
        error << "baseline has no recorded aggregate yet \u2014 rerun with --update-baseline to seed it.\n";
        return;
    }
    const DiarizationRatchet::Comparison comparison = DiarizationRatchet::compare(measured, *baseline.aggregate);
    if (!comparison.regressions.empty()) {
        throw CLIError::invalidInput(
            "Diarization quality regressed vs baseline: " + joined(comparison.regressions, "; ") + ".",
            "Fix the regression, or `--update-baseline --force` if the corpus/reference changed intentionally.");
    }
    for (const std::string& improvement : comparison.improvements) {
        error << "improvement (rerun with --update-baseline to lock in): " << improvement << "\n";
    }
}

}  // namespace

DiarizationEngineFactory builtInOfflineDiarizer(std::optional<std::string> modelsFolder) {
    return [folder = modelsFolder ? fs::path(*modelsFolder) : OfflineDiarizerModels::defaultFolder()] {
        return std::make_unique<OfflineDiarizerEngine>(folder);
    };
}

std::vector<ScoredSegment> stableLabeledSegments(const std::vector<TimedSpeakerSegment>& segments) {
    std::vector<TimedSpeakerSegment> sorted = segments;
    std::stable_sort(sorted.begin(), sorted.end(), [](const TimedSpeakerSegment& x, const TimedSpeakerSegment& y) {
        return x.startTime < y.startTime;
    });
    std::unordered_map<std::string, std::string> labels;
    std::vector<ScoredSegment> out;
    out.reserve(sorted.size());
    for (const TimedSpeakerSegment& segment : sorted) {
        auto [found, isNew] = labels.try_emplace(segment.speakerId);
        if (isNew) {
            found->second = "spk" + std::to_string(labels.size());
        }
        out.push_back({static_cast<double>(segment.startTime), static_cast<double>(segment.endTime), found->second});
    }
    return out;
}

void runDiarize(const DiarizeRunOptions& options, const DiarizationEngineFactory& diarizer, std::ostream& output,
                std::ostream& error) {
    const fs::path audio = fs::absolute(options.audioPath);
    std::error_code status;
    if (!fs::exists(fs::status(audio, status))) {
        throw CLIError::invalidInput("Audio file not found at " + options.audioPath + ".",
                                     "Pass a path to an existing wav/m4a file.");
    }
    const auto engine = preparedDiarizer(diarizer);
    const std::vector<ScoredSegment> segments = stableLabeledSegments(engine->process(audio));
    const std::string uri = options.uri ? *options.uri : audio.stem().string();
    const std::string text = RTTM::write(segments, uri);
    if (options.rttmOut) {
        writeAtomically(*options.rttmOut, text);
        error << "wrote " << segments.size() << " segments to " << *options.rttmOut << "\n";
    } else {
        output << text;
    }
}

std::vector<CorpusPair> discoverPairs(const fs::path& corpus) {
    std::vector<CorpusPair> pairs;
    std::error_code failure;
    // A folder that cannot be listed has no pairs; a listing that fails part-way ends there.
    for (fs::directory_iterator entries(corpus, failure); !failure && entries != fs::directory_iterator();
         entries.increment(failure)) {
        const fs::directory_entry& entry = *entries;
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension != ".wav") {
            continue;
        }
        fs::path reference = entry.path();
        reference.replace_extension(".rttm");
        std::error_code ignored;
        if (fs::exists(fs::symlink_status(reference, ignored))) {
            pairs.push_back({entry.path().stem().string(), entry.path(), reference});
        }
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const CorpusPair& x, const CorpusPair& y) { return x.name < y.name; });
    return pairs;
}

void runDiarizeEval(const DiarizeEvalOptions& options, const DiarizationEngineFactory& diarizer, std::ostream& output,
                    std::ostream& error) {
    const std::vector<CorpusPair> pairs = discoverPairs(options.corpus);
    if (pairs.empty()) {
        throw CLIError::invalidInput(
            "No {name.wav, name.rttm} pairs found in " + options.corpus + ".",
            "Place matching <name>.wav and <name>.rttm files in the corpus directory (see "
            "scripts/diarization-eval/README.md).");
    }
    const char* engineLabel = options.hypotheses ? hypothesisFilesEngine : diarizerEngine;
    std::unique_ptr<DiarizationEngine> engine;
    if (!options.hypotheses) {
        engine = preparedDiarizer(diarizer);
    }

    std::vector<DiarizationScore> scores;
    std::vector<DiarizationFileReport> rows;
    for (const CorpusPair& pair : pairs) {
        const std::vector<ScoredSegment> reference = RTTM::parse(readUTF8File(pair.rttm));
        std::vector<ScoredSegment> hypothesis;
        if (options.hypotheses) {
            const fs::path file = fs::path(*options.hypotheses) / (pair.name + ".rttm");
            std::error_code ignored;
            if (!fs::exists(fs::symlink_status(file, ignored))) {
                throw CLIError::invalidInput("No hypothesis RTTM for " + pair.name + " at " + file.string() + ".",
                                             "Write one with `tandrel-cli diarize run " + pair.wav.string() +
                                                 " --rttm-out " + file.string() + "`.");
            }
            hypothesis = RTTM::parse(readUTF8File(file));
        } else {
            hypothesis = stableLabeledSegments(engine->process(pair.wav));
        }
        const DiarizationScore score =
            DiarizationScorer::score(reference, hypothesis, std::nullopt, options.collar, true);
        const DiarizationFileReport& row = rows.emplace_back(pair.name, score);
        scores.push_back(score);
        error << pair.name << ": DER=" << fixedDecimals(row.der, 2) << "% JER=" << fixedDecimals(row.jer, 2) << "% speakers "
              << row.hypothesisSpeakerCount << "/" << row.referenceSpeakerCount << "\n";
        error.flush();
    }

    DiarizationEvalReport report;
    report.engine = engineLabel;
    report.collarSeconds = options.collar;
    report.aggregate = DiarizationAggregate::pooled(scores);
    report.files = std::move(rows);  // already in name order
    const std::string bytes = prettyJSON(toJSON(report));
    if (options.reportOut) {
        writeReplacing(*options.reportOut, bytes);
    }
    output << bytes << "\n";
    output.flush();
    applyRatchet(options, report.aggregate, engineLabel, error);
}

}  // namespace tandrel
