#include <random>
#include <stdexcept>
#include <string>

#include "ModelTestSupport/OnnxWriter.hpp"
#include "ModelTestSupport/TinyModels.hpp"

namespace tandrel::test {

using namespace onnxwriter;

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
    writeModel(file.string(), graph);
}

}  // namespace tandrel::test
