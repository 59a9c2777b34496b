#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>

#include "TandrelCLI/GlobalOptions.hpp"
#include "TandrelCLI/SuccessEnvelope.hpp"

namespace tandrel {

struct MeetingsListOptions {
    GlobalOptions global;
    std::int64_t limit = 10;
    std::optional<std::int64_t> folderID;
};

struct MeetingsGetOptions {
    GlobalOptions global;
    std::int64_t id = 0;
};

// Exactly one source of the new notes body; the parser enforces it.
struct MeetingsUpdateNotesOptions {
    GlobalOptions global;
    std::int64_t id = 0;
    bool fromStandardInput = false;     // --stdin
    std::optional<std::string> file;    // --file
};

// `meetings list`: the newest meetings first; an empty list with a warning when no library exists.
CommandResult runMeetingsList(const MeetingsListOptions& options);
// `meetings get`: one meeting in full.
CommandResult runMeetingsGet(const MeetingsGetOptions& options);
// `meetings update-notes`: replaces the formatted notes (nothing else) with the body read as given,
// tells a running application through the data-changed notification, and prints the meeting as
// read back. `standardInput` is read only for --stdin and only once the meeting is known to exist.
CommandResult runMeetingsUpdateNotes(const MeetingsUpdateNotesOptions& options, std::istream& standardInput);

}  // namespace tandrel
