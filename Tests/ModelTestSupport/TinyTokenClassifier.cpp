#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include "ModelTestSupport/OnnxWriter.hpp"
#include "ModelTestSupport/TinyModels.hpp"

namespace tandrel::test {

using namespace onnx_writer;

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
    writeModel(file, graph);
    return model;
}

void onnx_writer::writeModel(const std::filesystem::path& file, const Message& graph) {
    Message onnx;
    onnx.varint(1, 8).bytes(2, "velloro-tests").message(7, graph).message(8, Message().bytes(1, "").varint(2, 17));
    std::ofstream out(file, std::ios::binary);
    out << onnx.data();
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

}  // namespace tandrel::test
