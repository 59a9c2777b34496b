#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace tandrel {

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

    // Replaces the notes file by the whole map in one step; never throws. Failures are logged.
    // A file that exists but cannot be read as such a map is left alone: a read that failed for a
    // moment at start-up must not let one new note replace everything prepared before.
    static void saveNotes(const std::filesystem::path& supportDirectory, const Map& notes);
};

}  // namespace tandrel
