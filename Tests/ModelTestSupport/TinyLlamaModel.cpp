// Includes only llama.rn's ggml headers: this file makes raw lm_ggml/lm_gguf calls.
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ModelTestSupport/TinyModels.hpp"
#include "ggml.h"
#include "gguf.h"

namespace tandrel::test {

void writeTinyLlamaModel(const std::filesystem::path& file, const std::string& chatTemplate) {
    constexpr int embedding = 64;
    constexpr int layers = 2;
    constexpr int heads = 4;
    constexpr int keyValueHeads = 2;
    constexpr int feedForward = 128;
    constexpr int headSize = embedding / heads;

    // SPM token types: 1 normal, 2 unknown, 3 control, 6 byte.
    std::vector<std::string> tokens = {"<unk>", "<s>", "</s>", "<|im_start|>", "<|im_end|>"};
    std::vector<std::int32_t> types = {2, 3, 3, 3, 3};
    char name[8];
    for (int byte = 0; byte < 256; ++byte) {
        std::snprintf(name, sizeof name, "<0x%02X>", byte);
        tokens.emplace_back(name);
        types.push_back(6);
    }
    const std::string space = "\xe2\x96\x81";  // U+2581, the SPM space marker
    for (const char* word : {"", "a", "e", "i", "o", "u", "the", "user", "system", "assistant", "yes", "no", "ok"}) {
        tokens.push_back(space + word);
        types.push_back(1);
    }
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        tokens.emplace_back(1, letter);
        types.push_back(1);
    }
    const int vocabulary = static_cast<int>(tokens.size());
    std::vector<float> scores(tokens.size());
    for (size_t index = 0; index < scores.size(); ++index) {
        scores[index] = types[index] == 1 ? -static_cast<float>(index) / 100.0f : 0.0f;
    }

    lm_gguf_context* gguf = lm_gguf_init_empty();
    lm_gguf_set_val_str(gguf, "general.architecture", "llama");
    lm_gguf_set_val_str(gguf, "general.name", "tiny-test");
    lm_gguf_set_val_u32(gguf, "llama.context_length", 512);
    lm_gguf_set_val_u32(gguf, "llama.embedding_length", embedding);
    lm_gguf_set_val_u32(gguf, "llama.block_count", layers);
    lm_gguf_set_val_u32(gguf, "llama.feed_forward_length", feedForward);
    lm_gguf_set_val_u32(gguf, "llama.attention.head_count", heads);
    lm_gguf_set_val_u32(gguf, "llama.attention.head_count_kv", keyValueHeads);
    lm_gguf_set_val_u32(gguf, "llama.rope.dimension_count", headSize);
    lm_gguf_set_val_f32(gguf, "llama.attention.layer_norm_rms_epsilon", 1e-5f);
    lm_gguf_set_val_u32(gguf, "llama.vocab_size", static_cast<std::uint32_t>(vocabulary));
    lm_gguf_set_val_str(gguf, "tokenizer.ggml.model", "llama");
    std::vector<const char*> tokenTexts;
    for (const std::string& token : tokens) {
        tokenTexts.push_back(token.c_str());
    }
    lm_gguf_set_arr_str(gguf, "tokenizer.ggml.tokens", tokenTexts.data(), tokenTexts.size());
    lm_gguf_set_arr_data(gguf, "tokenizer.ggml.scores", LM_GGUF_TYPE_FLOAT32, scores.data(), scores.size());
    lm_gguf_set_arr_data(gguf, "tokenizer.ggml.token_type", LM_GGUF_TYPE_INT32, types.data(), types.size());
    lm_gguf_set_val_u32(gguf, "tokenizer.ggml.unknown_token_id", 0);
    lm_gguf_set_val_u32(gguf, "tokenizer.ggml.bos_token_id", 1);
    lm_gguf_set_val_u32(gguf, "tokenizer.ggml.eos_token_id", 4);
    if (!chatTemplate.empty()) {
        lm_gguf_set_val_str(gguf, "tokenizer.chat_template", chatTemplate.c_str());
    }

    lm_ggml_init_params params{64 * 1024 * 1024, nullptr, false};
    lm_ggml_context* tensors = lm_ggml_init(params);
    std::mt19937 random(20240611);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    auto add = [&](const std::string& tensorName, std::vector<int64_t> dims, bool norm) {
        lm_ggml_tensor* tensor = dims.size() == 1 ? lm_ggml_new_tensor_1d(tensors, LM_GGML_TYPE_F32, dims[0])
                                                  : lm_ggml_new_tensor_2d(tensors, LM_GGML_TYPE_F32, dims[0], dims[1]);
        lm_ggml_set_name(tensor, tensorName.c_str());
        auto* data = static_cast<float*>(tensor->data);
        for (int64_t index = 0; index < lm_ggml_nelements(tensor); ++index) {
            data[index] = norm ? 1.0f : noise(random);
        }
        lm_gguf_add_tensor(gguf, tensor);
    };
    add("token_embd.weight", {embedding, vocabulary}, false);
    add("output_norm.weight", {embedding}, true);
    add("output.weight", {embedding, vocabulary}, false);
    for (int layer = 0; layer < layers; ++layer) {
        const std::string block = "blk." + std::to_string(layer) + ".";
        add(block + "attn_norm.weight", {embedding}, true);
        add(block + "attn_q.weight", {embedding, embedding}, false);
        add(block + "attn_k.weight", {embedding, headSize * keyValueHeads}, false);
        add(block + "attn_v.weight", {embedding, headSize * keyValueHeads}, false);
        add(block + "attn_output.weight", {embedding, embedding}, false);
        add(block + "ffn_norm.weight", {embedding}, true);
        add(block + "ffn_gate.weight", {embedding, feedForward}, false);
        add(block + "ffn_up.weight", {embedding, feedForward}, false);
        add(block + "ffn_down.weight", {feedForward, embedding}, false);
    }
    const bool written = lm_gguf_write_to_file(gguf, file.c_str(), false);
    lm_gguf_free(gguf);
    lm_ggml_free(tensors);
    if (!written) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

}  // namespace tandrel::test
