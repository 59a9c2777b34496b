#include <fstream>
#include <set>
#include <sstream>

#include "ModelTestSupport/SpeechAudio.hpp"
#include "ModelTestSupport/TinyDiarizationModels.hpp"
#include "ProgramFixture.hpp"
#include "TandrelCLI/DiarizationScoring.hpp"

namespace tandrel::testing {
namespace {

namespace fs = std::filesystem;

// The one line of a run whose models folder lacks both files.
std::string modelsMissing(const fs::path& folder) {
    return "Error: The speaker-diarization models are not installed: segmentation.onnx and embedding.onnx missing in " +
           folder.string() +
           ". Put the segmentation model (segmentation.onnx) and the speaker-embedding model (embedding.onnx) in that "
           "folder.";
}

void writeFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string readFile(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// A corpus of two recordings with alternating turns of two speakers, and hypotheses for them:
// one that finds both speakers, one that hears a single speaker throughout.
class DiarizeProgram : public ProgramTest {
protected:
    void SetUp() override {
        const std::string twoTurns =
            "SPEAKER m 1 0.000 10.000 <NA> <NA> alice <NA> <NA>\n"
            "SPEAKER m 1 10.000 10.000 <NA> <NA> bob <NA> <NA>\n";
        writeFile(corpus() / "a.WAV", "");
        writeFile(corpus() / "a.rttm", twoTurns);
        writeFile(corpus() / "b.wav", "");
        writeFile(corpus() / "b.rttm", twoTurns);
        writeFile(corpus() / "c.wav", "");  // no reference: not part of the corpus
        writeFile(hypotheses() / "a.rttm",
                  "SPEAKER a 1 0 10 <NA> <NA> spk2 <NA> <NA>\nSPEAKER a 1 10 10 <NA> <NA> spk1 <NA> <NA>\n");
        writeFile(hypotheses() / "b.rttm", "SPEAKER b 1 0 20 <NA> <NA> spk1 <NA> <NA>\n");
    }

    fs::path corpus() const { return home_ / "corpus"; }
    fs::path hypotheses() const { return home_ / "hyp"; }
    fs::path baseline() const { return home_ / "baseline.json"; }

    CLIRun eval(std::vector<std::string> extra = {}) const {
        std::vector<std::string> arguments{"diarize", "eval", "--corpus", corpus().string(), "--hypotheses",
                                           hypotheses().string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return cli(arguments);
    }

    CLIRun evalAgainstBaseline(std::vector<std::string> extra = {}) const {
        extra.insert(extra.begin(), {"--baseline", baseline().string()});
        return eval(std::move(extra));
    }

    // Rewrites one number of the stored aggregate.
    void setBaselineAggregate(const std::string& key, double value) const {
        nlohmann::json json = nlohmann::json::parse(readFile(baseline()));
        json["aggregate"][key] = value;
        writeFile(baseline(), json.dump());
    }

    const std::string perFileLines =
        "a: DER=0.00% JER=0.00% speakers 2/2\n"
        "b: DER=50.00% JER=75.00% speakers 1/2\n";
};

TEST_F(DiarizeProgram, RunChecksTheAudioPathThenNeedsTheModels) {
    expectFailure(cli({"diarize", "run", "missing.wav"}),
                  "Error: invalidInput(\"Audio file not found at missing.wav.\", fix: Optional(\"Pass a path to an "
                  "existing wav/m4a file.\"))");
    const fs::path output = home_ / "out.rttm";
    // The models are looked for in the model cache, or where --models says.
    expectFailure(cli({"diarize", "run", (corpus() / "b.wav").string(), "--rttm-out", output.string()}),
                  modelsMissing(home_ / ".cache" / "tandrel" / "speaker-diarization"));
    expectFailure(cli({"diarize", "run", (corpus() / "b.wav").string(), "--models", (home_ / "models").string()}),
                  modelsMissing(home_ / "models"));
    EXPECT_FALSE(fs::exists(output));
}

TEST_F(DiarizeProgram, MalformedCommandLinesAreUsageErrors) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"diarize", "run"}, std::vector<std::string>{"diarize", "eval"},
          std::vector<std::string>{"diarize", "eval", "--corpus", "c", "--collar", "wide"}}) {
        const CLIRun run = cli(arguments);
        EXPECT_EQ(run.exitStatus, 64) << run.standardError;
        EXPECT_EQ(run.standardOutput, "");
        EXPECT_EQ(run.standardError.substr(0, 7), "Error: ");
    }
}

TEST_F(DiarizeProgram, EvalNeedsPairsAndThenTheEngineOrHypothesisFiles) {
    expectFailure(cli({"diarize", "eval", "--corpus", "no-such-corpus"}),
                  "Error: invalidInput(\"No {name.wav, name.rttm} pairs found in no-such-corpus.\", fix: "
                  "Optional(\"Place matching <name>.wav and <name>.rttm files in the corpus directory (see "
                  "scripts/diarization-eval/README.md).\"))");
    expectFailure(cli({"diarize", "eval", "--corpus", corpus().string()}),
                  modelsMissing(home_ / ".cache" / "tandrel" / "speaker-diarization"));
    fs::remove(hypotheses() / "b.rttm");
    const CLIRun missing = eval();
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_EQ(missing.standardOutput, "");
    EXPECT_EQ(missing.standardError, "a: DER=0.00% JER=0.00% speakers 2/2\nError: invalidInput(\"No hypothesis RTTM for b at " +
                                         (hypotheses() / "b.rttm").string() + ".\", fix: Optional(\"Write one with `tandrel-cli diarize run " +
                                         (corpus() / "b.wav").string() + " --rttm-out " +
                                         (hypotheses() / "b.rttm").string() + "`.\"))\n");
}

TEST_F(DiarizeProgram, EvalScoresEveryPairAndPrintsTheReport) {
    const fs::path reportFile = home_ / "report.json";
    const CLIRun run = eval({"--report-out", reportFile.string()});
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.standardError, perFileLines);
    EXPECT_EQ(run.standardOutput, readFile(reportFile) + "\n");
    const nlohmann::json report = nlohmann::json::parse(run.standardOutput);
    EXPECT_EQ(report["schemaVersion"], 1);
    EXPECT_EQ(report["engine"], "rttm-hypotheses");
    EXPECT_EQ(report["collarSeconds"], 0.25);
    EXPECT_EQ(report["ignoreOverlap"], true);
    // Pooled over 2 × 19 s of scored speech; JER over the four Jaccard scores 1, 1, 0.5 and 0.
    EXPECT_EQ(report["aggregate"], (nlohmann::json{{"fileCount", 2},
                                                   {"der", 25},
                                                   {"missRate", 0},
                                                   {"falseAlarmRate", 0},
                                                   {"speakerErrorRate", 25},
                                                   {"jer", 37.5},
                                                   {"speakerCountAccuracy", 50}}));
    ASSERT_EQ(report["files"].size(), 2u);
    EXPECT_EQ(report["files"][0]["name"], "a");
    EXPECT_EQ(report["files"][1], (nlohmann::json{{"name", "b"},
                                                  {"der", 50},
                                                  {"missRate", 0},
                                                  {"falseAlarmRate", 0},
                                                  {"speakerErrorRate", 50},
                                                  {"jer", 75},
                                                  {"referenceSpeakerCount", 2},
                                                  {"hypothesisSpeakerCount", 1},
                                                  {"speakerCountCorrect", false},
                                                  {"referenceSeconds", 19}}));
    EXPECT_NE(run.standardOutput.find("\"aggregate\" : {\n    \"der\" : 25,"), std::string::npos) << run.standardOutput;

    const CLIRun needsBaseline = eval({"--update-baseline"});
    EXPECT_EQ(needsBaseline.exitStatus, 1);
    EXPECT_EQ(needsBaseline.standardOutput, run.standardOutput);
    EXPECT_EQ(needsBaseline.standardError,
              perFileLines + "Error: invalidInput(\"--update-baseline needs --baseline <path>.\", fix: Optional(\"Pass "
                             "--baseline scripts/quality/diarization-baseline.json.\"))\n");
}

TEST_F(DiarizeProgram, TheBaselineIsSeededKeptAndGuardsAgainstRegressions) {
    const CLIRun unseeded = evalAgainstBaseline();
    EXPECT_EQ(unseeded.exitStatus, 1);
    EXPECT_EQ(unseeded.standardError,
              perFileLines + "Error: invalidInput(\"No baseline file exists at " + baseline().string() +
                  ".\", fix: Optional(\"Check the --baseline path, or pass --update-baseline to seed a new baseline "
                  "there.\"))\n");
    EXPECT_FALSE(fs::exists(baseline()));

    const CLIRun seeded = evalAgainstBaseline({"--update-baseline"});
    ASSERT_EQ(seeded.exitStatus, 0) << seeded.standardError;
    EXPECT_EQ(seeded.standardError, perFileLines + "no baseline at " + baseline().string() +
                                        " yet \u2014 seeding a fresh one.\nbaseline updated: " + baseline().string() +
                                        "\n");
    const std::string seededText = readFile(baseline());
    const nlohmann::json stored = nlohmann::json::parse(seededText);
    EXPECT_EQ(stored["aggregate"], nlohmann::json::parse(seeded.standardOutput)["aggregate"]);
    EXPECT_EQ(stored["engine"], "rttm-hypotheses");
    EXPECT_EQ(stored["collarSeconds"], 0.25);
    EXPECT_EQ(stored["note"].get<std::string>().size(), 311u);

    const CLIRun rerun = evalAgainstBaseline({"--update-baseline"});
    EXPECT_EQ(rerun.exitStatus, 0);
    EXPECT_EQ(rerun.standardError, perFileLines + "baseline unchanged (no improvement).\n");
    EXPECT_EQ(readFile(baseline()), seededText);
    const CLIRun check = evalAgainstBaseline();
    EXPECT_EQ(check.exitStatus, 0);
    EXPECT_EQ(check.standardError, perFileLines);

    setBaselineAggregate("der", 20);
    const std::string tighter = readFile(baseline());
    const CLIRun regressed = evalAgainstBaseline();
    EXPECT_EQ(regressed.exitStatus, 1);
    EXPECT_EQ(regressed.standardError,
              perFileLines + "Error: invalidInput(\"Diarization quality regressed vs baseline: DER worsened: 20.00% "
                             "\u2192 25.00%.\", fix: Optional(\"Fix the regression, or `--update-baseline --force` if "
                             "the corpus/reference changed intentionally.\"))\n");
    const CLIRun refused = evalAgainstBaseline({"--update-baseline"});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_NE(refused.standardError.find("Error: invalidInput(\"Refusing to loosen the baseline"), std::string::npos);
    EXPECT_EQ(readFile(baseline()), tighter);
    const CLIRun forced = evalAgainstBaseline({"--update-baseline", "--force"});
    EXPECT_EQ(forced.exitStatus, 0) << forced.standardError;
    EXPECT_EQ(readFile(baseline()), seededText);

    setBaselineAggregate("jer", 40);
    const CLIRun improved = evalAgainstBaseline();
    EXPECT_EQ(improved.exitStatus, 0);
    EXPECT_EQ(improved.standardError,
              perFileLines + "improvement (rerun with --update-baseline to lock in): JER improved: 40.00% \u2192 37.50%\n");
}

TEST_F(DiarizeProgram, ABaselineThatCannotBeUsedIsAnErrorAndStaysAsItIs) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> extra;
        std::string message;
    };
    const std::string fix = "\", fix: Optional(\"Restore the file from version control; it is left as it is.\"))\n";
    nlohmann::json otherCollar = nlohmann::json::parse(
        R"({"schemaVersion":1,"note":"n","engine":"e","collarSeconds":0.5,"ignoreOverlap":true,
            "aggregate":{"fileCount":2,"der":25,"missRate":0,"falseAlarmRate":0,"speakerErrorRate":25,"jer":37.5,
                         "speakerCountAccuracy":50}})");
    nlohmann::json missingKey = otherCollar;
    missingKey["collarSeconds"] = 0.25;
    missingKey["aggregate"].erase("jer");
    const std::vector<Case> cases{
        {"not JSON", "{not json", {"--update-baseline", "--force"},
         "Error: invalidInput(\"The baseline " + baseline().string() + " is not valid JSON: "},
        {"an empty object", "{}", {"--update-baseline"},
         "Error: invalidInput(\"The baseline " + baseline().string() +
             " cannot be used: the key \\\"schemaVersion\\\" is missing." + fix},
        {"an aggregate without a key", missingKey.dump(), {},
         "Error: invalidInput(\"The baseline " + baseline().string() +
             " cannot be used: the key \\\"jer\\\" is missing." + fix},
        {"another collar", otherCollar.dump(), {"--update-baseline", "--force"},
         "Error: invalidInput(\"The baseline " + baseline().string() +
             " was recorded with a collar of 0.5 s, but this run used 0.25 s; the numbers cannot be compared.\", "
             "fix: Optional(\"Re-run with --collar 0.5 to match the baseline, or keep a separate baseline file "
             "for this collar.\"))\n"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        writeFile(baseline(), test.text);
        const CLIRun run = evalAgainstBaseline(test.extra);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.standardError.substr(0, perFileLines.size() + test.message.size()), perFileLines + test.message);
        EXPECT_EQ(readFile(baseline()), test.text);
    }
}

// A recording of two espeak-ng voices taking turns, its reference turns and generated models,
// made once for the suite.
class DiarizeWithModels : public ProgramTest {
protected:
    static void SetUpTestSuite() {
        folder_ = new TemporaryDirectory();
        fs::create_directories(models());
        test::writeTinyDiarizationModels(models());
        fs::create_directories(corpus());
        const std::vector<test::TimedTurn> turns = test::spokenConversation(
            {{"en", "The quarterly numbers look good and we should ship the release next week."},
             {"en+f3", "I agree, but the installer still fails on older laptops, so let us test it first."},
             {"en", "Fine, then we move the date by three days and tell the customers on Monday."}},
            corpus() / "a.wav", folder_->path());
        std::vector<ScoredSegment> reference;
        for (const test::TimedTurn& turn : turns) {
            reference.push_back({turn.start, turn.end, turn.voice == "en" ? "low" : "high"});
        }
        writeFile(corpus() / "a.rttm", RTTM::write(reference, "a"));
    }
    static void TearDownTestSuite() { delete folder_; }

    static fs::path models() { return folder_->path() / "models"; }
    static fs::path corpus() { return folder_->path() / "corpus"; }
    fs::path baseline() const { return home_ / "baseline.json"; }

    CLIRun eval(std::vector<std::string> extra) const {
        std::vector<std::string> arguments{"diarize", "eval", "--corpus", corpus().string(), "--models",
                                           models().string(), "--baseline", baseline().string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return cli(arguments);
    }

    static inline TemporaryDirectory* folder_ = nullptr;
};

TEST_F(DiarizeWithModels, RunPrintsTheTurnsOfBothVoicesAsRTTM) {
    const CLIRun run = cli({"diarize", "run", (corpus() / "a.wav").string(), "--models", models().string()});
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_EQ(run.standardError, "");
    const std::vector<ScoredSegment> turns = RTTM::parse(run.standardOutput);
    ASSERT_FALSE(turns.empty());
    std::set<std::string> speakers;
    for (const ScoredSegment& turn : turns) {
        speakers.insert(turn.speaker);
    }
    EXPECT_EQ(speakers, (std::set<std::string>{"spk1", "spk2"}));
    EXPECT_EQ(turns.front().speaker, "spk1");
    EXPECT_EQ(run.standardOutput.substr(0, 12), "SPEAKER a 1 ");
}

TEST_F(DiarizeWithModels, EvalSeedsTheBaselineKeepsItAndFailsAgainstATighterOne) {
    const CLIRun seeded = eval({"--update-baseline"});
    ASSERT_EQ(seeded.exitStatus, 0) << seeded.standardError;
    const std::string perFileLine = seeded.standardError.substr(0, seeded.standardError.find('\n') + 1);
    EXPECT_EQ(perFileLine.substr(0, 7), "a: DER=");
    EXPECT_NE(perFileLine.find(" speakers 2/2\n"), std::string::npos) << perFileLine;
    EXPECT_EQ(seeded.standardError, perFileLine + "no baseline at " + baseline().string() +
                                        " yet \u2014 seeding a fresh one.\nbaseline updated: " + baseline().string() + "\n");
    const nlohmann::json report = nlohmann::json::parse(seeded.standardOutput);
    EXPECT_EQ(report["engine"], "offline-community1");
    const std::string seededText = readFile(baseline());
    EXPECT_EQ(nlohmann::json::parse(seededText)["aggregate"], report["aggregate"]);

    const CLIRun rerun = eval({"--update-baseline"});
    EXPECT_EQ(rerun.exitStatus, 0);
    EXPECT_EQ(rerun.standardError, perFileLine + "baseline unchanged (no improvement).\n");
    EXPECT_EQ(readFile(baseline()), seededText);

    nlohmann::json tighter = nlohmann::json::parse(seededText);
    const double der = tighter["aggregate"]["der"].get<double>();
    tighter["aggregate"]["der"] = der - 1;
    writeFile(baseline(), tighter.dump());
    const CLIRun regressed = eval({});
    EXPECT_EQ(regressed.exitStatus, 1);
    EXPECT_NE(regressed.standardError.find("Error: invalidInput(\"Diarization quality regressed vs baseline: DER worsened: "),
              std::string::npos)
        << regressed.standardError;
}

}  // namespace
}  // namespace tandrel::testing
