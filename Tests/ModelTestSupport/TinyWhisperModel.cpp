#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ModelTestSupport/TinyModels.hpp"

namespace tandrel::test {

namespace {

// IEEE half from a float of moderate size (the random weights never need subnormals).
std::uint16_t toHalf(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const int exponent = static_cast<int>((bits >> 23) & 0xff) - 127 + 15;
    if (exponent <= 0) {
        return static_cast<std::uint16_t>(sign);
    }
    if (exponent >= 31) {
        return static_cast<std::uint16_t>(sign | 0x7bffu);
    }
    return static_cast<std::uint16_t>(sign | (static_cast<std::uint32_t>(exponent) << 10) | ((bits >> 13) & 0x3ffu));
}

class Writer {
public:
    explicit Writer(const std::filesystem::path& file) : out_(file, std::ios::binary) {
        if (!out_) {
            throw std::runtime_error("cannot write " + file.string());
        }
    }
    void i32(std::int32_t value) { out_.write(reinterpret_cast<const char*>(&value), sizeof value); }
    void bytes(const void* data, size_t size) { out_.write(static_cast<const char*>(data), static_cast<std::streamsize>(size)); }

    // One tensor record: dims (innermost first), name, then the elements. `half` stores F16.
    void tensor(const std::string& name, std::vector<std::int32_t> dims, bool half, float scale, float offset = 0.0f) {
        i32(static_cast<std::int32_t>(dims.size()));
        i32(static_cast<std::int32_t>(name.size()));
        i32(half ? 1 : 0);
        size_t count = 1;
        for (std::int32_t dim : dims) {
            i32(dim);
            count *= static_cast<size_t>(dim);
        }
        bytes(name.data(), name.size());
        std::normal_distribution<float> noise(0.0f, 1.0f);
        if (half) {
            std::vector<std::uint16_t> values(count);
            for (auto& value : values) {
                value = toHalf(offset + scale * noise(random_));
            }
            bytes(values.data(), values.size() * sizeof(std::uint16_t));
        } else {
            std::vector<float> values(count);
            for (auto& value : values) {
                value = offset + scale * noise(random_);
            }
            bytes(values.data(), values.size() * sizeof(float));
        }
    }

    std::mt19937& random() { return random_; }

private:
    std::ofstream out_;
    std::mt19937 random_{20240611};
};

}  // namespace

void writeTinyWhisperModel(const std::filesystem::path& file, TinyWhisperShape shape) {
    // The special-token ids of whisper are fixed, so the English vocabulary size is not free.
    constexpr std::int32_t vocabulary = 51864;
    constexpr std::int32_t audioContext = 1500;
    constexpr std::int32_t state = 64;
    constexpr std::int32_t heads = 2;
    constexpr std::int32_t textContext = 448;
    constexpr std::int32_t mels = 80;
    constexpr std::int32_t fftBins = 201;

    Writer out(file);
    out.i32(0x67676d6c);
    for (std::int32_t value : {vocabulary, audioContext, state, heads, shape.audioLayers, textContext, state, heads,
                               shape.textLayers, mels, 1 /* F16 weights */}) {
        out.i32(value);
    }
    out.i32(mels);
    out.i32(fftBins);
    std::uniform_real_distribution<float> filter(0.0f, 0.02f);
    std::vector<float> filters(static_cast<size_t>(mels * fftBins));
    for (auto& value : filters) {
        value = filter(out.random());
    }
    out.bytes(filters.data(), filters.size() * sizeof(float));

    // Text tokens; the loader names the special tokens after them itself.
    constexpr std::int32_t textTokens = 50256;
    out.i32(textTokens);
    for (std::int32_t token = 0; token < textTokens; ++token) {
        // Decoding suppresses the blank token, so " " must exist (220, as in the real vocabulary).
        const std::string word = token == 220 ? std::string(" ") : " w" + std::to_string(token);
        out.i32(static_cast<std::int32_t>(word.size()));
        out.bytes(word.data(), word.size());
    }

    const float weight = 0.05f;
    auto norm = [&](const std::string& name) {
        out.tensor(name + ".weight", {state}, false, 0.01f, 1.0f);
        out.tensor(name + ".bias", {state}, false, 0.01f);
    };
    auto attention = [&](const std::string& name) {
        out.tensor(name + ".query.weight", {state, state}, true, weight);
        out.tensor(name + ".query.bias", {state}, false, weight);
        out.tensor(name + ".key.weight", {state, state}, true, weight);
        out.tensor(name + ".value.weight", {state, state}, true, weight);
        out.tensor(name + ".value.bias", {state}, false, weight);
        out.tensor(name + ".out.weight", {state, state}, true, weight);
        out.tensor(name + ".out.bias", {state}, false, weight);
    };
    auto mlp = [&](const std::string& block) {
        norm(block + ".mlp_ln");
        out.tensor(block + ".mlp.0.weight", {state, 4 * state}, true, weight);
        out.tensor(block + ".mlp.0.bias", {4 * state}, false, weight);
        out.tensor(block + ".mlp.2.weight", {4 * state, state}, true, weight);
        out.tensor(block + ".mlp.2.bias", {state}, false, weight);
    };

    out.tensor("encoder.positional_embedding", {state, audioContext}, false, weight);
    out.tensor("encoder.conv1.weight", {3, mels, state}, true, weight);
    out.tensor("encoder.conv1.bias", {1, state}, false, weight);
    out.tensor("encoder.conv2.weight", {3, state, state}, true, weight);
    out.tensor("encoder.conv2.bias", {1, state}, false, weight);
    norm("encoder.ln_post");
    for (int layer = 0; layer < shape.audioLayers; ++layer) {
        const std::string block = "encoder.blocks." + std::to_string(layer);
        mlp(block);
        norm(block + ".attn_ln");
        attention(block + ".attn");
    }
    out.tensor("decoder.positional_embedding", {state, textContext}, false, weight);
    out.tensor("decoder.token_embedding.weight", {state, vocabulary}, true, weight);
    norm("decoder.ln");
    for (int layer = 0; layer < shape.textLayers; ++layer) {
        const std::string block = "decoder.blocks." + std::to_string(layer);
        mlp(block);
        norm(block + ".attn_ln");
        attention(block + ".attn");
        norm(block + ".cross_attn_ln");
        attention(block + ".cross_attn");
    }
}

}  // namespace tandrel::test
