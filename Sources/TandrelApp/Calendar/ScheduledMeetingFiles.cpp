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

using File = ScheduledMeetingFileSaveError::File;
using Code = ScheduledMeetingFileSaveError::Code;

const char* fileName(File file)
{
    return file == File::notes ? ScheduledMeetingFiles::notesFileName : ScheduledMeetingFiles::templatesFileName;
}

std::string describe(File file, Code code)
{
    const std::string what = file == File::notes ? "Your prepared meeting notes" : "Your template choice for the meeting";
    switch (code) {
    case Code::unreadableFile:
        return std::string(file == File::notes ? "The prepared meeting notes file (" : "The meeting template choices file (") +
               fileName(file) +
               ") cannot be read, so it was left as it is and your change was not saved. Check the file's "
               "permissions, or move it aside to start afresh.";
    case Code::notEncodable:
        return what + " could not be saved because it contains text that cannot be written.";
    case Code::writeFailed:
        return what + " could not be saved: the support folder cannot be written. Check the disk space and the "
                      "folder's permissions.";
    }
    return {};
}

// The whole map in place of the file, or ScheduledMeetingFileSaveError with the file unchanged.
void saveMap(const std::filesystem::path& supportDirectory, File which, const ScheduledMeetingFiles::Map& map)
{
    const std::filesystem::path file = supportDirectory / fileName(which);
    try {
        readMap(file);
    } catch (const platform::SystemError& error) {
        throw ScheduledMeetingFileSaveError(which, Code::unreadableFile, error.errorNumber());
    } catch (...) {
        throw ScheduledMeetingFileSaveError(which, Code::unreadableFile);
    }
    std::string bytes;
    try {
        bytes = nlohmann::json(map).dump();
    } catch (const nlohmann::json::exception&) {
        throw ScheduledMeetingFileSaveError(which, Code::notEncodable);
    }
    if (std::error_code created; !std::filesystem::create_directories(supportDirectory, created) && created) {
        throw ScheduledMeetingFileSaveError(which, Code::writeFailed, created.value());
    }
    const std::filesystem::path staging = settingsfile::stagingURL(file);
    try {
        settingsfile::writeSyncedNewFile(staging, bytes);
        settingsfile::installFile(staging, file);
    } catch (const platform::SystemError& error) {
        try {
            settingsfile::removeFile(staging);
        } catch (const platform::SystemError&) {
            Log::app().publicError("scheduled_meeting_file_staging_not_removed");
        }
        throw ScheduledMeetingFileSaveError(which, Code::writeFailed, error.errorNumber());
    }
    try {
        settingsfile::syncDirectory(supportDirectory);
    } catch (const platform::SystemError& error) {
        // The new file is in place; only its durability across a power cut is in doubt.
        Log::app().publicError("scheduled_meeting_file_folder_sync_failed", {LogPublicField::errorCode(error.errorNumber())});
    }
}

}  // namespace

ScheduledMeetingFileSaveError::ScheduledMeetingFileSaveError(File file, Code code, int errorNumber)
    : Error(kDomain, static_cast<std::int64_t>(code), describe(file, code)), file_(file), reason_(code), errorNumber_(errorNumber)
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
    try {
        saveMap(supportDirectory, File::notes, notes);
    } catch (const ScheduledMeetingFileSaveError& error) {
        const LogPublicField code = LogPublicField::errorCode(error.errorNumber());
        switch (error.reason()) {
        case Code::unreadableFile:
            Log::app().publicError("scheduled_meeting_notes_not_overwritten", {code});
            break;
        case Code::notEncodable:
            Log::app().publicError("scheduled_meeting_notes_not_encodable");
            break;
        case Code::writeFailed:
            Log::app().publicError("scheduled_meeting_notes_save_failed", {code});
            break;
        }
        throw;
    }
}

void ScheduledMeetingFiles::saveTemplates(const std::filesystem::path& supportDirectory, const Map& templates)
{
    saveMap(supportDirectory, File::templates, templates);
}

}  // namespace tandrel
