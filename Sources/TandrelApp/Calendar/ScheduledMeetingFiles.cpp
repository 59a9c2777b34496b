#include "TandrelApp/Calendar/ScheduledMeetingFiles.hpp"

#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "Platform/SystemError.hpp"
#include "TandrelApp/Configuration/SettingsFileIO.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

// Nothing for a missing file; throws when the file cannot be read or decoded as a map of texts.
std::optional<ScheduledMeetingFiles::Map> readMap(const std::filesystem::path& file)
{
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

}  // namespace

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
    const std::filesystem::path file = supportDirectory / notesFileName;
    try {
        readMap(file);
    } catch (const platform::SystemError& error) {
        Log::app().publicError("scheduled_meeting_notes_not_overwritten", {LogPublicField::errorCode(error.errorNumber())});
        return;
    } catch (...) {
        Log::app().publicError("scheduled_meeting_notes_not_overwritten");
        return;
    }
    std::string bytes;
    try {
        bytes = nlohmann::json(notes).dump();
    } catch (const nlohmann::json::exception&) {
        Log::app().publicError("scheduled_meeting_notes_not_encodable");
        return;
    }
    std::error_code ignored;
    std::filesystem::create_directories(supportDirectory, ignored);
    const std::filesystem::path staging = settingsfile::stagingURL(file);
    try {
        settingsfile::writeSyncedNewFile(staging, bytes);
        settingsfile::installFile(staging, file);
        settingsfile::syncDirectory(supportDirectory);
    } catch (const platform::SystemError& error) {
        Log::app().publicError("scheduled_meeting_notes_save_failed", {LogPublicField::errorCode(error.errorNumber())});
        try {
            settingsfile::removeFile(staging);
        } catch (const platform::SystemError&) {
            Log::app().publicError("scheduled_meeting_notes_staging_not_removed");
        }
    }
}

}  // namespace tandrel
