#pragma once

#include <cstdint>
#include <string>

#include "Concurrency/Error.hpp"

namespace tandrel {

// Why the system-audio consumer could not convert or write a slot.
class CoreAudioRealtimeConsumerError : public Error {
public:
    static constexpr const char* kDomain = "CoreAudioRealtimeConsumerError";
    enum class Code : std::int64_t { shortWrite = 0, unsupportedFormat, invalidBufferLayout, resamplerUnavailable, conversionFailed };

    static CoreAudioRealtimeConsumerError shortWrite(std::int64_t expected, std::int64_t actual) {
        CoreAudioRealtimeConsumerError error(Code::shortWrite, "Short write of system audio: expected " +
                                                                  std::to_string(expected) + " bytes, wrote " +
                                                                  std::to_string(actual));
        error.expected = expected;
        error.actual = actual;
        return error;
    }
    static CoreAudioRealtimeConsumerError of(Code code) { return CoreAudioRealtimeConsumerError(code, describe(code)); }

    Code errorCode() const noexcept { return static_cast<Code>(code()); }
    std::int64_t expected = 0;
    std::int64_t actual = 0;

private:
    CoreAudioRealtimeConsumerError(Code code, std::string description)
        : Error(kDomain, static_cast<std::int64_t>(code), std::move(description)) {}
    static std::string describe(Code code) {
        switch (code) {
        case Code::unsupportedFormat:
            return "The system audio format is not supported";
        case Code::invalidBufferLayout:
            return "A system audio buffer had an invalid layout";
        case Code::resamplerUnavailable:
            return "The system audio could not be resampled to 16 kHz";
        case Code::conversionFailed:
            return "Converting the system audio to 16 kHz failed";
        case Code::shortWrite:
            break;
        }
        return "Short write of system audio";
    }
};

}  // namespace tandrel
