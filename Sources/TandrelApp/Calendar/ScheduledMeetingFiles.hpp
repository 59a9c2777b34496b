#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "Concurrency/Error.hpp"

namespace tandrel {

// Why the prepared notes could not be saved; the description is for the user.
class ScheduledMeetingNotesSaveError : public Error {
public:
    enum class Code { unreadableFile = 1, notEncodable = 2, writeFailed = 3 };
    static constexpr const char* kDomain = "ScheduledMeetingNotesSaveError";
    explicit ScheduledMeetingNotesSaveError(Code code);
};

// The two support-directory files that keep what the user prepared for scheduled meetings until
// a recording of the occurrence starts: each one compact JSON object from occurrence key text to
// a text (the notes, or the chosen template's id). Main thread only.
class ScheduledMeetingFiles {
public:
    using Map = std::map<std::string, std::string>;
    static constexpr const char* notesFileName = "scheduled-meeting-notes.json";
    static constexpr const char* templatesFileName = "scheduled-meeting-templates.json";

    // The file's map; empty, and nothing logged, when the file is missing, unreadable or holds
    // anything but an object of texts.
    static Map load(const std::filesystem::path& file);

    // Replaces the notes file by the whole map in one step. A file that exists but cannot be read
    // as such a map (its owner may not read it, or it is damaged) is left alone: a read that
    // failed at start-up must not let one new note replace everything prepared before. Every
    // failure is logged and thrown as ScheduledMeetingNotesSaveError; the file is then unchanged.
    static void saveNotes(const std::filesystem::path& supportDirectory, const Map& notes);
};

}  // namespace tandrel
