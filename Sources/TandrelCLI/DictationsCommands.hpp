#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

#include "TandrelCLI/GlobalOptions.hpp"
#include "TandrelCLI/SuccessEnvelope.hpp"
#include "TandrelCore/LibraryRecords/DictationRecord.hpp"

namespace tandrel {

struct DictationsListOptions {
    GlobalOptions global;
    std::int64_t limit = 10;
};

struct DictationsGetOptions {
    GlobalOptions global;
    std::int64_t id = 0;
};

// One row of `dictations list`: the stored facts without the text.
nlohmann::json dictationListRow(const DictationRecord& dictation);
// The row's fields and the text; neither carries the source or the computer-use trace.
nlohmann::json dictationDetailPayload(const DictationRecord& dictation);

// `dictations list`: the newest dictations first; an empty list with a warning when no library exists.
CommandResult runDictationsList(const DictationsListOptions& options);
// `dictations get`: one dictation with its text.
CommandResult runDictationsGet(const DictationsGetOptions& options);

}  // namespace tandrel
