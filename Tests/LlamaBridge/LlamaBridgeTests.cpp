#include "LlamaBridge/LlamaBridge.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ModelTestSupport/TinyModels.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel::llama {
namespace {

using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

template <typename Call>
LlamaBridgeError thrownBy(Call call) {
    try {
        call();
    } catch (const LlamaBridgeError& error) {
        return error;
    }
    ADD_FAILURE() << "no LlamaBridgeError was thrown";
    return LlamaBridgeError(LlamaBridgeError::Code::generationFailed, "");
}

class LlamaBridgeTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = new testing::TemporaryDirectory();
        test::writeTinyLlamaModel(*folder / "tiny.gguf");
    }
    static void TearDownTestSuite() { delete folder; }

    static LanguageModel loaded() {
        ModelParams params = LanguageModel::defaultParams();
        params.contextLength = 512;
        params.threads = 2;
        return LanguageModel::load(*folder / "tiny.gguf", params);
    }

    static inline testing::TemporaryDirectory* folder = nullptr;
};

TEST_F(LlamaBridgeTests, AGrammarMakesRandomWeightsWriteAnExactText) {
    LanguageModel model = loaded();
    SamplingParams sampling;
    sampling.grammar = R"(root ::= "{\"decision\": \"yes\", \"items\": [1, 2]}")";
    sampling.maxTokens = 64;
    for (float temperature : {0.0f, 0.8f}) {
        sampling.temperature = temperature;
        const Generation generation = model.generate("Answer in JSON.", sampling);
        EXPECT_EQ(generation.text, R"({"decision": "yes", "items": [1, 2]})") << "temperature " << temperature;
        EXPECT_TRUE(generation.endedByModel);
    }
}

TEST_F(LlamaBridgeTests, AContextFittedToTheTrainingContextIsCappedThere) {
    ModelParams params = LanguageModel::defaultParams();
    params.contextLength = 4096;
    params.threads = 2;
    params.fitToTrainingContext = true;
    LanguageModel fitted = LanguageModel::load(*folder / "tiny.gguf", params);
    EXPECT_EQ(fitted.contextLength(), 512);
    params.contextLength = 256;
    EXPECT_EQ(LanguageModel::load(*folder / "tiny.gguf", params).contextLength(), 256);
    SamplingParams sampling;
    sampling.maxTokens = 8;
    const Generation first = fitted.generate("Hello", sampling);
    fitted.clearConversation();
    EXPECT_EQ(fitted.generate("Hello", sampling).tokens, first.tokens);
}

TEST_F(LlamaBridgeTests, AppliesTheModelsChatMLTemplate) {
    LanguageModel model = loaded();
    const std::string prompt = model.applyChatTemplate({{"system", "Be brief."}, {"user", "Summarise the call."}});
    EXPECT_EQ(prompt,
              "<|im_start|>system\nBe brief.<|im_end|>\n<|im_start|>user\nSummarise the call.<|im_end|>\n"
              "<|im_start|>assistant\n");
    const std::vector<std::int32_t> tokens = model.tokenize(prompt);
    std::vector<std::string> texts;
    for (std::int32_t token : tokens) {
        texts.push_back(model.tokenText(token));
    }
    // The markers are single control tokens, not spelled out byte by byte.
    EXPECT_EQ(std::ranges::count(texts, "<|im_start|>"), 3);
    EXPECT_EQ(std::ranges::count(texts, "<|im_end|>"), 2);
    EXPECT_EQ(model.countTokens("<|im_start|>"), 1u);
    EXPECT_THAT(texts, Contains("<s>"));
}

TEST_F(LlamaBridgeTests, RendersOtherTemplatesThroughJinjaAndRefusesAModelWithout) {
    // Not one of llama.cpp's built-in formats, and it reads enable_thinking.
    test::writeTinyLlamaModel(*folder / "custom.gguf",
                              "{% for m in messages %}[{{ m.role }}] {{ m.content }}\n{% endfor %}"
                              "{% if add_generation_prompt %}[assistant]{% if not enable_thinking %} /no_think{% endif %}{% endif %}");
    const LanguageModel custom = LanguageModel::load(*folder / "custom.gguf");
    EXPECT_EQ(custom.applyChatTemplate({{"user", "Hi"}}), "[user] Hi\n[assistant] /no_think");
    EXPECT_EQ(custom.applyChatTemplate({{"user", "Hi"}}, true, true), "[user] Hi\n[assistant]");
    EXPECT_EQ(custom.applyChatTemplate({{"user", "Hi"}}, false), "[user] Hi\n");

    test::writeTinyLlamaModel(*folder / "plain.gguf", "");
    const LlamaBridgeError error = thrownBy([] { LanguageModel::load(*folder / "plain.gguf").applyChatTemplate({{"user", "Hi"}}); });
    EXPECT_EQ(error.errorCode(), LlamaBridgeError::Code::noChatTemplate);
    EXPECT_THAT(error.description(), HasSubstr("plain.gguf has no chat template"));
}

TEST_F(LlamaBridgeTests, AStopTokenEndsAGenerationWithinAHundredMilliseconds) {
    ModelParams params = LanguageModel::defaultParams();
    params.contextLength = 8192;
    params.threads = 2;
    LanguageModel model = LanguageModel::load(*folder / "tiny.gguf", params);
    SamplingParams sampling;
    sampling.maxTokens = 8000;
    sampling.grammar = R"(root ::= "a " root)";  // never lets the model end
    std::stop_source stop;
    Clock::time_point requested;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        requested = Clock::now();
        stop.request_stop();
    });
    const LlamaBridgeError error = thrownBy([&] { model.generate("Tell a long story.", sampling, stop.get_token()); });
    const Clock::time_point returned = Clock::now();
    canceller.join();
    EXPECT_LT(returned - requested, std::chrono::milliseconds(100));
    EXPECT_EQ(error.errorCode(), LlamaBridgeError::Code::cancelled);
}

TEST_F(LlamaBridgeTests, ReportsPromptsAndGrammarsItCannotUse) {
    LanguageModel model = loaded();
    SamplingParams tooLong;
    tooLong.maxTokens = 500;
    const LlamaBridgeError overflow = thrownBy([&] { model.generate("Tell a long story.", tooLong); });
    EXPECT_EQ(overflow.errorCode(), LlamaBridgeError::Code::contextOverflow);
    EXPECT_THAT(overflow.description(), HasSubstr("context of 512 tokens"));

    SamplingParams badGrammar;
    badGrammar.grammar = "root ::= (";
    const LlamaBridgeError grammar = thrownBy([&] { model.generate("Hi", badGrammar); });
    EXPECT_EQ(grammar.errorCode(), LlamaBridgeError::Code::invalidGrammar);
    EXPECT_THAT(grammar.description(), HasSubstr("failed to parse grammar"));
}

TEST_F(LlamaBridgeTests, NamesModelFilesThatAreMissingForeignOrTruncated) {
    const auto foreign = *folder / "notes.gguf";
    std::ofstream(foreign) << "meeting notes, not a model";
    const auto truncated = *folder / "truncated.gguf";
    {
        std::ifstream whole(*folder / "tiny.gguf", std::ios::binary);
        std::vector<char> head(4000);
        whole.read(head.data(), static_cast<std::streamsize>(head.size()));
        std::ofstream(truncated, std::ios::binary).write(head.data(), static_cast<std::streamsize>(head.size()));
    }
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {*folder / "missing.gguf", "does not exist"},
        {foreign, "is damaged or not a GGUF model"},
        {truncated, "is damaged or not a GGUF model"},
    };
    for (const auto& [file, detail] : cases) {
        const LlamaBridgeError error = thrownBy([&] { LanguageModel::load(file); });
        EXPECT_EQ(error.errorCode(), LlamaBridgeError::Code::modelNotLoadable);
        EXPECT_THAT(error.description(), AllOf(HasSubstr(file.string()), HasSubstr(detail)));
    }
}

}  // namespace
}  // namespace tandrel::llama
