#include "ONNXRuntimeBridge/ONNXRuntimeBridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "ModelTestSupport/SpeechAudio.hpp"
#include "ModelTestSupport/TinyModels.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel::onnx {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

const std::filesystem::path runtimeLibrary = VELLORO_ONNXRUNTIME_LIBRARY;
const std::filesystem::path sileroModel = std::filesystem::path(VELLORO_SILERO_VAD_DIR) / "silero_vad_v5.onnx";

template <typename Call>
ONNXRuntimeError thrownBy(Call call) {
    try {
        call();
    } catch (const ONNXRuntimeError& error) {
        return error;
    }
    ADD_FAILURE() << "no ONNXRuntimeError was thrown";
    return ONNXRuntimeError(ONNXRuntimeError::Code::runFailed, "");
}

TEST(ONNXRuntimeBridgeTests, LoadsTheRuntimeOfTheRequiredVersion) {
    EXPECT_EQ(Runtime::load(runtimeLibrary)->version(), "1.26.0");
}

TEST(ONNXRuntimeBridgeTests, RefusesLibrariesThatAreMissingForeignOrOfAnotherVersion) {
    testing::TemporaryDirectory folder;
    const auto notALibrary = folder / "libonnxruntime.so.1";
    std::ofstream(notALibrary) << "not a shared object";
    struct Case {
        std::filesystem::path library;
        ONNXRuntimeError::Code code;
        std::string detail;
    };
    const Case cases[] = {
        {folder / "missing.so", ONNXRuntimeError::Code::libraryNotLoadable, "does not exist"},
        {notALibrary, ONNXRuntimeError::Code::libraryNotLoadable, "cannot be loaded"},
        {OTHER_VERSION_RUNTIME, ONNXRuntimeError::Code::versionMismatch, "is version 1.19.2; Velloro needs version 1.26.0"},
    };
    for (const Case& c : cases) {
        const ONNXRuntimeError error = thrownBy([&] { Runtime::load(c.library); });
        EXPECT_EQ(error.errorCode(), c.code) << c.library;
        EXPECT_THAT(error.description(), AllOf(HasSubstr(c.library.string()), HasSubstr(c.detail)));
    }
}

TEST(ONNXRuntimeBridgeTests, TheShippedRuntimeLiesBesideTheProgramElseInTheInstallationsLibraryFolder) {
    testing::TemporaryDirectory root;
    const auto program = root / "bin";
    const auto installed = root / "lib" / "tandrel" / "libonnxruntime.so.1";
    std::filesystem::create_directories(program);
    std::filesystem::create_directories(installed.parent_path());
    EXPECT_EQ(installedRuntimeLibrary(program), program / "libonnxruntime.so.1") << "neither: the first place, for the error";
    std::ofstream(installed) << "x";
    EXPECT_EQ(installedRuntimeLibrary(program), installed);
    std::ofstream(program / "libonnxruntime.so.1") << "x";
    EXPECT_EQ(installedRuntimeLibrary(program), program / "libonnxruntime.so.1");
}

class SileroVADTests : public ::testing::Test {
protected:
    // Speech probabilities of consecutive 32 ms windows, the recurrent state carried through.
    std::vector<float> windowProbabilities(const std::vector<float>& samples) {
        constexpr size_t window = 512;
        std::vector<float> state(2 * 128, 0.0f);
        std::vector<float> probabilities;
        for (size_t start = 0; start + window <= samples.size(); start += window) {
            const std::vector<Tensor> outputs = session.run(
                {{"input", {1, window}, std::vector<float>(samples.begin() + start, samples.begin() + start + window)},
                 {"state", {2, 1, 128}, state},
                 {"sr", {}, std::vector<std::int64_t>{test::sampleRate}}},
                {"output", "stateN"});
            probabilities.push_back(outputs[0].floats().at(0));
            state = outputs[1].floats();
        }
        return probabilities;
    }

    std::shared_ptr<Runtime> runtime = Runtime::load(runtimeLibrary);
    Session session = Session::open(runtime, sileroModel);
};

TEST_F(SileroVADTests, TellsSpeechFromSilence) {
    EXPECT_THAT(session.inputNames(), ::testing::UnorderedElementsAre("input", "state", "sr"));
    testing::TemporaryDirectory folder;
    const auto speech = test::spokenSamples("The quarterly planning meeting starts now, please share your screens.", folder.path());
    const auto speechProbabilities = windowProbabilities(speech);
    const auto above = std::ranges::count_if(speechProbabilities, [](float p) { return p > 0.5f; });
    EXPECT_GT(above * 2, static_cast<std::ptrdiff_t>(speechProbabilities.size()))
        << above << " of " << speechProbabilities.size() << " windows of speech above 0.5";

    const auto silenceProbabilities = windowProbabilities(std::vector<float>(3 * test::sampleRate, 0.0f));
    EXPECT_EQ(std::ranges::count_if(silenceProbabilities, [](float p) { return p > 0.5f; }), 0);
}

TEST_F(SileroVADTests, ReportsWrongInputsAndCancellation) {
    const Tensor state{"state", {2, 1, 128}, std::vector<float>(256)};
    const Tensor rate{"sr", {}, std::vector<std::int64_t>{test::sampleRate}};
    const Tensor audio{"input", {1, 512}, std::vector<float>(512)};
    struct Case {
        std::vector<Tensor> inputs;
        std::vector<std::string> outputs;
        ONNXRuntimeError::Code code;
        std::string detail;
    };
    const Case cases[] = {
        {{audio, state, {"volume", {}, std::vector<float>{1}}}, {}, ONNXRuntimeError::Code::invalidInput, "no input named volume"},
        {{audio, state, rate}, {"loudness"}, ONNXRuntimeError::Code::invalidInput, "no output named loudness"},
        {{{"input", {1, 512}, std::vector<float>(3)}, state, rate}, {}, ONNXRuntimeError::Code::invalidInput, "holds 3 elements"},
        {{{"input", {1, 512}, std::vector<std::int64_t>(512)}, state, rate}, {}, ONNXRuntimeError::Code::runFailed, "failed to run"},
    };
    for (const Case& c : cases) {
        const ONNXRuntimeError error = thrownBy([&] { session.run(c.inputs, c.outputs); });
        EXPECT_EQ(error.errorCode(), c.code) << c.detail;
        EXPECT_THAT(error.description(), HasSubstr(c.detail));
    }
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(thrownBy([&] { session.run({audio, state, rate}, {}, stop.get_token()); }).errorCode(),
              ONNXRuntimeError::Code::cancelled);
}

TEST(ONNXRuntimeBridgeTests, RunsAGeneratedTokenClassifierOnNamedInt64AndFloatTensors) {
    testing::TemporaryDirectory folder;
    const test::TinyTokenClassifier weights = test::writeTinyTokenClassifier(folder / "classifier.onnx");
    Session session = Session::open(Runtime::load(runtimeLibrary), folder / "classifier.onnx");
    EXPECT_EQ(session.inputNames(), std::vector<std::string>{"input_ids"});
    EXPECT_EQ(session.outputNames(), std::vector<std::string>{"logits"});
    // The sequence length is left open by the model.
    EXPECT_EQ(session.inputShape(0), (std::vector<std::int64_t>{1, -1}));
    for (const std::vector<std::int64_t>& ids : {std::vector<std::int64_t>{5}, std::vector<std::int64_t>{0, 15, 7, 7}}) {
        const auto sequence = static_cast<std::int64_t>(ids.size());
        const std::vector<Tensor> outputs = session.run({{"input_ids", {1, sequence}, ids}});
        ASSERT_EQ(outputs.size(), 1u);
        EXPECT_EQ(outputs[0].name, "logits");
        EXPECT_EQ(outputs[0].shape, (std::vector<std::int64_t>{1, sequence, weights.classes}));
        const std::vector<float>& logits = outputs[0].floats();
        for (size_t position = 0; position < ids.size(); ++position) {
            const std::vector<float> expected = weights.expectedLogits(ids[position]);
            for (size_t c = 0; c < expected.size(); ++c) {
                EXPECT_NEAR(logits[position * expected.size() + c], expected[c], 1e-4f) << "token " << position;
            }
        }
    }
}

TEST(ONNXRuntimeBridgeTests, NamesModelFilesThatAreMissingOrCorrupt) {
    testing::TemporaryDirectory folder;
    const auto corrupt = folder / "corrupt.onnx";
    std::ofstream(corrupt) << "\x08\x07garbage that is no protobuf model";
    const auto runtime = Runtime::load(runtimeLibrary);
    for (const auto& [model, detail] : {std::pair{folder / "missing.onnx", "does not exist"}, std::pair{corrupt, "cannot be opened"}}) {
        const ONNXRuntimeError error = thrownBy([&] { Session::open(runtime, model); });
        EXPECT_EQ(error.errorCode(), ONNXRuntimeError::Code::modelNotLoadable);
        EXPECT_THAT(error.description(), AllOf(HasSubstr(model.string()), HasSubstr(detail)));
    }
}

}  // namespace
}  // namespace tandrel::onnx
