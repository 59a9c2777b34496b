#include "Platform/TextRecognition/TextRecognition.hpp"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <memory>

namespace tandrel::platform {

namespace {

std::string textRecognitionDescription(TextRecognitionError::Code code) {
    switch (code) {
        case TextRecognitionError::Code::engineUnavailable:
            return "Text recognition is unavailable: Tesseract or its English language data is missing. Install the "
                   "packages libtesseract5 and tesseract-ocr-eng.";
        case TextRecognitionError::Code::recognitionFailed:
            return "Text recognition failed on the window image.";
        case TextRecognitionError::Code::cancelled:
            return "Text recognition was cancelled.";
    }
    return "Text recognition failed.";
}

// Screens show text at about 96 dots per inch; without a resolution Tesseract guesses and warns.
constexpr int screenResolution = 96;

}  // namespace

TextRecognitionError::TextRecognitionError(Code code)
    : Error("Platform.TextRecognition", static_cast<std::int64_t>(code), textRecognitionDescription(code)) {}

std::string recognizeText(const RGBImage& image, std::stop_token stop) {
    if (image.width == 0 || image.height == 0 || image.pixels.size() < image.bytesPerLine() * image.height) {
        return {};
    }
    tesseract::TessBaseAPI engine;
    // Tesseract's own progress and warnings would land on our standard error.
    engine.SetVariable("debug_file", "/dev/null");
    if (engine.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
        throw TextRecognitionError(TextRecognitionError::Code::engineUnavailable);
    }
    engine.SetPageSegMode(tesseract::PSM_AUTO);
    engine.SetImage(image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height), 3,
                    static_cast<int>(image.bytesPerLine()));
    engine.SetSourceResolution(screenResolution);
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = [](void* token, int) { return static_cast<const std::stop_token*>(token)->stop_requested(); };
    monitor.cancel_this = &stop;
    const int status = engine.Recognize(&monitor);
    if (stop.stop_requested()) {
        throw TextRecognitionError(TextRecognitionError::Code::cancelled);
    }
    if (status != 0) {
        throw TextRecognitionError(TextRecognitionError::Code::recognitionFailed);
    }
    std::string text;
    const std::unique_ptr<tesseract::ResultIterator> lines(engine.GetIterator());
    if (lines) {
        do {
            const std::unique_ptr<char[]> line(lines->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!line) {
                continue;
            }
            std::string value(line.get());
            while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) {
                value.pop_back();
            }
            if (value.empty()) {
                continue;
            }
            if (!text.empty()) {
                text += '\n';
            }
            text += value;
        } while (lines->Next(tesseract::RIL_TEXTLINE));
    }
    engine.End();
    return text;
}

}  // namespace tandrel::platform
