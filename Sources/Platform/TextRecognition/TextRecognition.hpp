#pragma once

#include <stop_token>
#include <string>

#include "Concurrency/Error.hpp"
#include "Platform/Imaging/RGBImage.hpp"

namespace tandrel::platform {

// Text recognition could not run: the engine or its English data is missing, or it failed on
// the image.
class TextRecognitionError final : public Error {
public:
    enum class Code { engineUnavailable = 1, recognitionFailed = 2, cancelled = 3 };
    explicit TextRecognitionError(Code code);
    Code reason() const { return static_cast<Code>(code()); }
};

// The text that Tesseract (English) reads in `image`: each recognised line, in reading order,
// joined with "\n"; empty when the image holds no text. One engine per call, so calls may run
// on several threads at once; a call blocks for as long as recognition takes (seconds for a
// large window), so it belongs on a background thread. A stop request on `stop` ends it early
// with TextRecognitionError::Code::cancelled.
std::string recognizeText(const RGBImage& image, std::stop_token stop = {});

}  // namespace tandrel::platform
