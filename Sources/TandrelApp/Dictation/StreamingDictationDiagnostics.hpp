#pragma once

#include <cstdint>
#include <string_view>

#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

// The log lines of streaming dictation that its owner's code shares with the controller.
struct StreamingDictationDiagnostics {
    // "stream_stopped" with the session's correlation, the final text's character count and
    // whether it is empty.
    static void stopped(const LogCorrelationID& correlation, std::int64_t characters);

    // User-perceived characters (extended grapheme clusters) of UTF-8 text: the counts the log
    // lines show of a transcript they never hold.
    static std::int64_t characterCount(std::string_view text);
};

}  // namespace tandrel
