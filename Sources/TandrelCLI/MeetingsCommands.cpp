#include "TandrelCLI/MeetingsCommands.hpp"

#include "TandrelCLI/CLIContext.hpp"
#include "TandrelCLI/CLIError.hpp"
#include "TandrelCLI/MeetingPayloads.hpp"
#include "TandrelCLI/UTF8Input.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Notifications/AppNotifications.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

CLIError meetingNotFound(std::int64_t id) {
    return CLIError::notFound("No meeting exists with id " + std::to_string(id) + ".",
                              "Run `tandrel-cli meetings list` to find a valid ID.");
}

MeetingRecord requireMeeting(DictationStore& store, std::int64_t id) {
    std::optional<MeetingRecord> meeting = store.meeting(id);
    if (!meeting) {
        throw meetingNotFound(id);
    }
    return *std::move(meeting);
}

// The most the notes may hold: the local API's request limit, so that notes written through
// either way can be read and written back through the other.
constexpr std::size_t kMaximumNotesBytes = 1048576;

// Read with a bound, so an endless input (a device, a pipe that never closes) ends at once.
std::string notesBody(const MeetingsUpdateNotesOptions& options, std::istream& standardInput) {
    std::string body = options.fromStandardInput ? readUTF8StandardInput(standardInput, kMaximumNotesBytes)
                                                 : readUTF8File(*options.file, kMaximumNotesBytes);
    if (body.size() > kMaximumNotesBytes) {
        throw CLIError::invalidInput("Meeting notes are longer than the limit of 1048576 bytes (1 MiB).",
                                     "Shorten the notes body and try again.");
    }
    return body;
}

}  // namespace

CommandResult runMeetingsList(const MeetingsListOptions& options) {
    const CLIContext context = CLIContext::resolve(options.global);
    const std::int64_t limit = validatedListLimit(options.limit);
    CommandResult result{"tandrel-cli meetings list", nlohmann::json::array(), context.databaseURL, {}};
    const auto store = readableDatabaseStoreIfExists(context);
    if (!store) {
        result.warnings.push_back(missingDatabaseMessage);
        return result;
    }
    for (const MeetingRecord& meeting : store->recentMeetings(limit, options.folderID, 0)) {
        result.data.push_back(meetingListRow(meeting));
    }
    return result;
}

CommandResult runMeetingsGet(const MeetingsGetOptions& options) {
    const CLIContext context = CLIContext::resolve(options.global);
    const auto store = readableDatabaseStore(context);
    return {"tandrel-cli meetings get", meetingDetailPayload(requireMeeting(*store, options.id)), context.databaseURL,
            {}};
}

CommandResult runMeetingsUpdateNotes(const MeetingsUpdateNotesOptions& options, std::istream& standardInput) {
    const CLIContext context = CLIContext::resolve(options.global);
    const auto store = preparedDatabaseStore(context);
    requireMeeting(*store, options.id);
    const std::string body = notesBody(options, standardInput);
    if (trimmedWhitespace(body).empty()) {
        throw CLIError::invalidInput("Meeting notes cannot be empty.",
                                     "Provide a non-empty markdown or plain text notes body.");
    }
    // The check above spares reading the body for an unknown meeting; the write itself decides,
    // since the meeting may be deleted in between.
    try {
        store->updateMeetingNotes(options.id, body);
    } catch (const DictationStoreError& error) {
        if (error.errorCase() == DictationStoreError::Case::meetingNotFound) {
            throw meetingNotFound(options.id);
        }
        throw;
    }
    // Posted before the read-back, so a running application reloads even if that read fails.
    AppNotifications::postDataDidChange();
    std::optional<MeetingRecord> reloaded = store->meeting(options.id);
    if (!reloaded) {
        throw CLIError::databaseError("The meeting was updated but could not be reloaded.", std::nullopt);
    }
    return {"tandrel-cli meetings update-notes", meetingDetailPayload(*reloaded), context.databaseURL, {}};
}

}  // namespace tandrel
