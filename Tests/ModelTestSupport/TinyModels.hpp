#pragma once

#include <filesystem>
#include <string>

// Generators of tiny random-weight models that the real loaders accept. The weights come from a
// fixed seed, so a model and everything it produces is the same on every run; the output is
// gibberish, which is enough to test loading, the inference plumbing, cancellation and errors.
namespace tandrel::test {

struct TinyWhisperShape {
    int audioLayers = 2;
    // With two text layers whisper.cpp turns timestamps off; four turn them on.
    int textLayers = 2;
};

// A legacy ggml whisper file (English vocabulary, 64 dimensions, F16 weights): about 8 MB.
void writeTinyWhisperModel(const std::filesystem::path& file, TinyWhisperShape shape = {});

// A Parakeet-TDT ggml file (256 tokens, 64 dimensions, 2 layers, F32 weights): about 0.7 MB.
void writeTinyParakeetModel(const std::filesystem::path& file);

}  // namespace tandrel::test

namespace tandrel::test {

// A GGUF llama model written with llama.cpp's own GGUF writer: 2 layers, 64 dimensions, 4 heads
// (2 for keys and values), context 512, an SPM vocabulary with byte fallback (so any text
// tokenizes) and a chat template, ChatML unless given (none when empty).
inline constexpr const char* chatMLTemplate =
    "{% for message in messages %}{{'<|im_start|>' + message['role'] + '\\n' + message['content'] + '<|im_end|>' + '\\n'}}"
    "{% endfor %}{% if add_generation_prompt %}{{ '<|im_start|>assistant\\n' }}{% endif %}";

void writeTinyLlamaModel(const std::filesystem::path& file, const std::string& chatTemplate = chatMLTemplate);

}  // namespace tandrel::test

#include <cstdint>
#include <vector>

namespace tandrel::test {

// The weights of a tiny ONNX token classifier: logits[t] = embedding[ids[t]] * projection + bias.
struct TinyTokenClassifier {
    std::int64_t vocabulary = 16;
    std::int64_t dimensions = 8;
    std::int64_t classes = 3;
    std::vector<float> embedding;   // vocabulary x dimensions
    std::vector<float> projection;  // dimensions x classes
    std::vector<float> bias;        // classes

    // Logits of one token as the model should compute them.
    std::vector<float> expectedLogits(std::int64_t token) const;
};

// An ONNX model (IR 8, opset 17), written with a protobuf writer of our own: input "input_ids"
// int64 [1, sequence], Gather -> MatMul -> Add, output "logits" float [1, sequence, classes].
TinyTokenClassifier writeTinyTokenClassifier(const std::filesystem::path& file);

// The same graph with the given weights, for tests that fix each token's class by construction.
void writeTokenClassifier(const std::filesystem::path& file, const TinyTokenClassifier& weights);

}  // namespace tandrel::test
