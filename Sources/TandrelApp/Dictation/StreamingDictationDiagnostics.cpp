#include "TandrelApp/Dictation/StreamingDictationDiagnostics.hpp"

#include "TandrelCore/Foundation/ICUGraphemes.hpp"
#include "TandrelCore/Foundation/ICUText.hpp"

namespace tandrel {

void StreamingDictationDiagnostics::stopped(const LogCorrelationID& correlation, std::int64_t characters) {
    Log::streamingDictation().publicNotice("stream_stopped", {LogPublicField::correlation(correlation),
                                                              LogPublicField::count("characters", characters),
                                                              LogPublicField::flag("empty", characters == 0)});
}

std::int64_t StreamingDictationDiagnostics::characterCount(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    return static_cast<std::int64_t>(graphemeEnds(icuString(text)).size());
}

}  // namespace tandrel
