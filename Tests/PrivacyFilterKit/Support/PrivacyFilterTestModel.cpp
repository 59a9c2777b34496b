#include "Support/PrivacyFilterTestModel.hpp"

#include "ModelTestSupport/TinyModels.hpp"

namespace tandrel::testing {

namespace {

constexpr std::int64_t classOf(PrivacyLabel label, int tag) { return 1 + 4 * static_cast<std::int64_t>(label) + tag; }
constexpr int kBegin = 0;
constexpr int kEnd = 2;
constexpr int kSingle = 3;

}  // namespace

void writePrivacyFilterTestModel(const std::filesystem::path& file) {
    test::TinyTokenClassifier model;
    model.vocabulary = 8;
    model.dimensions = 8;
    model.classes = OpenAIPrivacyFilterRuntime::classCount;
    // One-hot embeddings, so that each id's logits are its row of the projection.
    model.embedding.assign(static_cast<std::size_t>(model.vocabulary * model.dimensions), 0.0f);
    for (std::int64_t id = 0; id < model.vocabulary; ++id) {
        model.embedding[static_cast<std::size_t>(id * model.dimensions + id)] = 1.0f;
    }
    const std::int64_t classes[] = {
        0,
        classOf(PrivacyLabel::privatePerson, kBegin),
        classOf(PrivacyLabel::privatePerson, kEnd),
        classOf(PrivacyLabel::privateEmail, kSingle),
        classOf(PrivacyLabel::privatePerson, kSingle),
        classOf(PrivacyLabel::secret, kSingle),
        classOf(PrivacyLabel::accountNumber, kSingle),
        0,
    };
    model.projection.assign(static_cast<std::size_t>(model.dimensions * model.classes), 0.0f);
    for (std::int64_t id = 0; id < model.vocabulary; ++id) {
        model.projection[static_cast<std::size_t>(id * model.classes + classes[id])] = 10.0f;
    }
    model.bias.assign(static_cast<std::size_t>(model.classes), 0.0f);
    test::writeTokenClassifier(file, model);
}

OpenAIPrivacyFilterRuntimeFiles privacyFilterTestFiles(const std::filesystem::path& folder) {
    OpenAIPrivacyFilterRuntimeFiles files;
    files.onnxRuntimeLibrary = VELLORO_ONNXRUNTIME_LIBRARY;
    files.model = folder / "privacy-filter.onnx";
    files.tokenizerLibrary = STAND_IN_TOKENIZER;
    return files;
}

}  // namespace tandrel::testing
