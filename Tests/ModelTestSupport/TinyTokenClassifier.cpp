#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "ModelTestSupport/TinyModels.hpp"

namespace tandrel::test {

namespace {

// The protobuf wire format, as far as ONNX's messages need it: varints and length-delimited fields.
class Message {
public:
    Message& varint(int field, std::uint64_t value) {
        key(field, 0);
        raw(value);
        return *this;
    }
    Message& bytes(int field, const std::string& value) {
        key(field, 2);
        raw(value.size());
        data_ += value;
        return *this;
    }
    Message& message(int field, const Message& value) { return bytes(field, value.data_); }
    const std::string& data() const { return data_; }

private:
    void key(int field, int wireType) { raw(static_cast<std::uint64_t>(field) << 3 | static_cast<std::uint64_t>(wireType)); }
    void raw(std::uint64_t value) {
        do {
            const auto low = static_cast<char>(value & 0x7f);
            value >>= 7;
            data_ += static_cast<char>(low | (value != 0 ? 0x80 : 0));
        } while (value != 0);
    }
    std::string data_;
};

constexpr int floatType = 1;
constexpr int int64Type = 7;

Message initializer(const std::string& name, const std::vector<std::int64_t>& dims, const std::vector<float>& values) {
    Message tensor;
    for (std::int64_t dim : dims) {
        tensor.varint(1, static_cast<std::uint64_t>(dim));
    }
    tensor.varint(2, floatType).bytes(8, name);
    std::string raw(values.size() * sizeof(float), '\0');
    std::memcpy(raw.data(), values.data(), raw.size());
    return tensor.bytes(9, raw);
}

// A named value with element type and shape; a dimension of 0 stands for the symbolic "sequence".
Message valueInfo(const std::string& name, int elementType, const std::vector<std::int64_t>& dims) {
    Message shape;
    for (std::int64_t dim : dims) {
        shape.message(1, dim == 0 ? Message().bytes(2, "sequence") : Message().varint(1, static_cast<std::uint64_t>(dim)));
    }
    Message tensorType;
    tensorType.varint(1, static_cast<std::uint64_t>(elementType)).message(2, shape);
    return Message().bytes(1, name).message(2, Message().message(1, tensorType));
}

Message node(const std::vector<std::string>& inputs, const std::string& output, const std::string& op) {
    Message result;
    for (const std::string& input : inputs) {
        result.bytes(1, input);
    }
    return result.bytes(2, output).bytes(3, op + "_node").bytes(4, op);
}

}  // namespace

std::vector<float> TinyTokenClassifier::expectedLogits(std::int64_t token) const {
    std::vector<float> logits(bias);
    for (std::int64_t c = 0; c < classes; ++c) {
        for (std::int64_t d = 0; d < dimensions; ++d) {
            logits[static_cast<size_t>(c)] += embedding[static_cast<size_t>(token * dimensions + d)] *
                                              projection[static_cast<size_t>(d * classes + c)];
        }
    }
    return logits;
}

TinyTokenClassifier writeTinyTokenClassifier(const std::filesystem::path& file) {
    TinyTokenClassifier model;
    std::mt19937 random(20240611);
    std::normal_distribution<float> noise(0.0f, 1.0f);
    auto fill = [&](std::vector<float>& values, std::int64_t count) {
        values.resize(static_cast<size_t>(count));
        for (float& value : values) {
            value = noise(random);
        }
    };
    fill(model.embedding, model.vocabulary * model.dimensions);
    fill(model.projection, model.dimensions * model.classes);
    fill(model.bias, model.classes);
    writeTokenClassifier(file, model);
    return model;
}

void writeTokenClassifier(const std::filesystem::path& file, const TinyTokenClassifier& model) {
    Message graph;
    graph.message(1, node({"embedding", "input_ids"}, "embedded", "Gather"))
        .message(1, node({"embedded", "projection"}, "projected", "MatMul"))
        .message(1, node({"projected", "bias"}, "logits", "Add"))
        .bytes(2, "tiny_token_classifier")
        .message(5, initializer("embedding", {model.vocabulary, model.dimensions}, model.embedding))
        .message(5, initializer("projection", {model.dimensions, model.classes}, model.projection))
        .message(5, initializer("bias", {model.classes}, model.bias))
        .message(11, valueInfo("input_ids", int64Type, {1, 0}))
        .message(12, valueInfo("logits", floatType, {1, 0, model.classes}));
    Message onnx;
    onnx.varint(1, 8).bytes(2, "velloro-tests").message(7, graph).message(8, Message().bytes(1, "").varint(2, 17));
    std::ofstream out(file, std::ios::binary);
    out << onnx.data();
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

}  // namespace tandrel::test
