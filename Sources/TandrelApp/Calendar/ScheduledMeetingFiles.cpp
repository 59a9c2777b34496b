#include "TandrelApp/Calendar/ScheduledMeetingFiles.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "Platform/Files/Files.hpp"
#include "Platform/SystemError.hpp"
#include "TandrelApp/Configuration/SettingsFileIO.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

// Nothing for a missing file; throws when the file cannot be read or decoded as a map of texts.
std::optional<ScheduledMeetingFiles::Map> readMap(const std::filesystem::path& file)
{
    // A file its owner may not read is unreadable even to a process that could read it anyway.
    if (const std::optional<struct stat> entry = platform::Files::linkStatus(file); entry && (entry->st_mode & S_IRUSR) == 0) {
        throw platform::SystemError(EACCES, "Could not read " + file.string());
    }
    const std::optional<std::string> bytes = settingsfile::readTrusted(file);
    if (!bytes) {
        return std::nullopt;
    }
    const nlohmann::json json = nlohmann::json::parse(*bytes);
    if (!json.is_object()) {
        throw std::runtime_error("not an object");
    }
    ScheduledMeetingFiles::Map values;
    for (const auto& [key, value] : json.items()) {
        values.emplace(key, value.get<std::string>());
    }
    return values;
}

std::string describe(ScheduledMeetingNotesSaveError::Code code)
{
    switch (code) {
    case ScheduledMeetingNotesSaveError::Code::unreadableFile:
        return "The prepared meeting notes file (scheduled-meeting-notes.json) cannot be read, so it was left as it is "
               "and your change was not saved. Check the file's permissions, or move it aside to start afresh.";
    case ScheduledMeetingNotesSaveError::Code::notEncodable:
        return "Your prepared meeting notes could not be saved because they contain text that cannot be written.";
    case ScheduledMeetingNotesSaveError::Code::writeFailed:
        return "Your prepared meeting notes could not be saved: the support folder cannot be written. Check the disk "
               "space and the folder's permissions.";
    }
    return {};
}

}  // namespace

ScheduledMeetingNotesSaveError::ScheduledMeetingNotesSaveError(Code code)
    : Error(kDomain, static_cast<std::int64_t>(code), describe(code))
{
}

ScheduledMeetingFiles::Map ScheduledMeetingFiles::load(const std::filesystem::path& file)
{
    try {
        return readMap(file).value_or(Map{});
    } catch (...) {
        return {};
    }
}

void ScheduledMeetingFiles::saveNotes(const std::filesystem::path& supportDirectory, const Map& notes)
{
    using Code = ScheduledMeetingNotesSaveError::Code;
    const std::filesystem::path file = supportDirectory / notesFileName;
    try {
        readMap(file);
    } catch (const platform::SystemError& error) {
        Log::app().publicError("scheduled_meeting_notes_not_overwritten", {LogPublicField::errorCode(error.errorNumber())});
        throw ScheduledMeetingNotesSaveError(Code::unreadableFile);
    } catch (...) {
        Log::app().publicError("scheduled_meeting_notes_not_overwritten");
        throw ScheduledMeetingNotesSaveError(Code::unreadableFile);
    }
    std::string bytes;
    try {
        bytes = nlohmann::json(notes).dump();
    } catch (const nlohmann::json::exception&) {
        Log::app().publicError("scheduled_meeting_notes_not_encodable");
        throw ScheduledMeetingNotesSaveError(Code::notEncodable);
    }
    std::error_code ignored;
    std::filesystem::create_directories(supportDirectory, ignored);
    const std::filesystem::path staging = settingsfile::stagingURL(file);
    try {
        settingsfile::writeSyncedNewFile(staging, bytes);
        settingsfile::installFile(staging, file);
    } catch (const platform::SystemError& error) {
        Log::app().publicError("scheduled_meeting_notes_save_failed", {LogPublicField::errorCode(error.errorNumber())});
        try {
            settingsfile::removeFile(staging);
        } catch (const platform::SystemError&) {
            Log::app().publicError("scheduled_meeting_notes_staging_not_removed");
        }
        throw ScheduledMeetingNotesSaveError(Code::writeFailed);
    }
    try {
        settingsfile::syncDirectory(supportDirectory);
    } catch (const platform::SystemError& error) {
        // The new file is in place; only its durability across a power cut is in doubt.
        Log::app().publicError("scheduled_meeting_notes_folder_sync_failed", {LogPublicField::errorCode(error.errorNumber())});
    }
}

}  // namespace tandrel
