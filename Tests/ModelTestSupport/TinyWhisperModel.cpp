#include <cmath>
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
        header(name, dims, half ? 1 : 0);
        const size_t count = elements(dims);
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

    // A tensor of int32 zeros.
    void zeros(const std::string& name, std::vector<std::int32_t> dims) {
        header(name, dims, 26);
        const std::vector<std::int32_t> values(elements(dims), 0);
        bytes(values.data(), values.size() * sizeof(std::int32_t));
    }

    std::mt19937& random() { return random_; }

private:
    void header(const std::string& name, const std::vector<std::int32_t>& dims, std::int32_t type) {
        i32(static_cast<std::int32_t>(dims.size()));
        i32(static_cast<std::int32_t>(name.size()));
        i32(type);
        for (std::int32_t dim : dims) {
            i32(dim);
        }
        bytes(name.data(), name.size());
    }
    static size_t elements(const std::vector<std::int32_t>& dims) {
        size_t count = 1;
        for (std::int32_t dim : dims) {
            count *= static_cast<size_t>(dim);
        }
        return count;
    }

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

void writeTinyParakeetModel(const std::filesystem::path& file) {
    // Every size is at most the standard model's, as the loader demands.
    constexpr std::int32_t vocabulary = 256;
    constexpr std::int32_t state = 64;
    constexpr std::int32_t heads = 2;
    constexpr std::int32_t layers = 2;
    constexpr std::int32_t mels = 128;
    constexpr std::int32_t fft = 512;
    constexpr std::int32_t subsampling = 8;
    constexpr std::int32_t channels = 16;
    constexpr std::int32_t kernel = 9;
    constexpr std::int32_t prediction = 64;
    constexpr std::int32_t predictionLayers = 1;
    constexpr std::int32_t durations = 5;
    constexpr std::int32_t window = 400;

    Writer out(file);
    out.i32(0x67676d6c);
    for (std::int32_t value : {vocabulary, 1000 /* audio context */, state, heads, layers, mels, 0 /* F32 weights */, fft,
                               subsampling, channels, kernel, prediction, predictionLayers, durations, 10 /* max tokens */}) {
        out.i32(value);
    }
    constexpr std::int32_t bins = fft / 2 + 1;
    out.i32(mels);
    out.i32(bins);
    std::uniform_real_distribution<float> filter(0.0f, 0.02f);
    std::vector<float> filters(static_cast<size_t>(mels * bins));
    for (auto& value : filters) {
        value = filter(out.random());
    }
    out.bytes(filters.data(), filters.size() * sizeof(float));
    out.i32(window);
    std::vector<float> hann(window);
    for (int index = 0; index < window; ++index) {
        hann[static_cast<size_t>(index)] = 0.5f - 0.5f * std::cos(2.0f * 3.14159265f * static_cast<float>(index) / window);
    }
    out.bytes(hann.data(), hann.size() * sizeof(float));
    const std::uint32_t durationValues[durations] = {0, 1, 2, 3, 4};
    out.bytes(durationValues, sizeof durationValues);
    out.i32(vocabulary);
    for (std::int32_t token = 0; token < vocabulary; ++token) {
        const std::string piece = token == 0 ? std::string("<unk>") : "\xe2\x96\x81p" + std::to_string(token);
        out.i32(static_cast<std::int32_t>(piece.size()));
        out.bytes(piece.data(), piece.size());
    }

    const float weight = 0.05f;
    auto norm = [&](const std::string& name) {
        out.tensor(name + ".weight", {state}, false, 0.01f, 1.0f);
        out.tensor(name + ".bias", {state}, false, 0.01f);
    };
    out.tensor("encoder.pre_encode.out.weight", {(mels / subsampling) * channels, state}, false, weight);
    out.tensor("encoder.pre_encode.out.bias", {state}, false, weight);
    for (const char* conv : {"0", "2", "3", "5", "6"}) {
        const bool pointwise = conv[0] == '3' || conv[0] == '6';
        const std::string name = std::string("encoder.pre_encode.conv.") + conv;
        out.tensor(name + ".weight", pointwise ? std::vector<std::int32_t>{1, 1, channels, channels}
                                               : std::vector<std::int32_t>{3, 3, 1, channels},
                   false, weight);
        out.tensor(name + ".bias", {1, 1, channels, 1}, false, weight);
    }
    for (int layer = 0; layer < layers; ++layer) {
        const std::string block = "encoder.layers." + std::to_string(layer);
        for (const char* feedForward : {"1", "2"}) {
            norm(block + ".norm_feed_forward" + feedForward);
            out.tensor(block + ".feed_forward" + feedForward + ".linear1.weight", {state, 4 * state}, false, weight);
            out.tensor(block + ".feed_forward" + feedForward + ".linear2.weight", {4 * state, state}, false, weight);
        }
        norm(block + ".norm_conv");
        out.tensor(block + ".conv.pointwise_conv1.weight", {state, 2 * state}, false, weight);
        out.tensor(block + ".conv.depthwise_conv.weight", {kernel, state}, false, weight);
        out.tensor(block + ".conv.batch_norm.weight", {state}, false, 0.01f, 1.0f);
        out.tensor(block + ".conv.batch_norm.bias", {state}, false, 0.01f);
        out.tensor(block + ".conv.batch_norm.running_mean", {state}, false, 0.01f);
        out.tensor(block + ".conv.batch_norm.running_var", {state}, false, 0.01f, 1.0f);
        out.zeros(block + ".conv.batch_norm.num_batches_tracked", {1});
        out.tensor(block + ".conv.pointwise_conv2.weight", {state, state}, false, weight);
        norm(block + ".norm_self_att");
        out.tensor(block + ".self_attn.pos_bias_u", {state / heads, heads}, false, weight);
        out.tensor(block + ".self_attn.pos_bias_v", {state / heads, heads}, false, weight);
        for (const char* projection : {"q", "k", "v", "out", "pos"}) {
            out.tensor(block + ".self_attn.linear_" + projection + ".weight", {state, state}, false, weight);
        }
        norm(block + ".norm_out");
    }
    out.tensor("decoder.prediction.embed.weight", {prediction, vocabulary + 1}, false, weight);
    for (int layer = 0; layer < predictionLayers; ++layer) {
        const std::string suffix = "_l" + std::to_string(layer);
        out.tensor("decoder.prediction.dec_rnn.lstm.weight_ih" + suffix, {prediction, 4 * prediction}, false, weight);
        out.tensor("decoder.prediction.dec_rnn.lstm.weight_hh" + suffix, {prediction, 4 * prediction}, false, weight);
        out.tensor("decoder.prediction.dec_rnn.lstm.bias_h" + suffix, {4 * prediction}, false, weight);
    }
    out.tensor("joint.pred.weight", {prediction, prediction}, false, weight);
    out.tensor("joint.pred.bias", {prediction}, false, weight);
    out.tensor("joint.enc.weight", {state, prediction}, false, weight);
    out.tensor("joint.enc.bias", {prediction}, false, weight);
    out.tensor("joint.joint_net.2.weight", {prediction, vocabulary + durations + 1}, false, weight);
    out.tensor("joint.joint_net.2.bias", {vocabulary + durations + 1}, false, weight);
}

}  // namespace tandrel::test
