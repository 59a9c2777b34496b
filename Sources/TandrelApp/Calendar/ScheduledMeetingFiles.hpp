#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "Concurrency/Error.hpp"

namespace tandrel {

// Why a file of what the user prepared could not be saved; the description is for the user.
class ScheduledMeetingFileSaveError : public Error {
public:
    enum class File { notes, templates };
    enum class Code { unreadableFile = 1, notEncodable = 2, writeFailed = 3 };
    static constexpr const char* kDomain = "ScheduledMeetingFileSaveError";
    ScheduledMeetingFileSaveError(File file, Code code, int errorNumber = 0);
    File file() const noexcept { return file_; }
    Code reason() const noexcept { return reason_; }
    // The system's error number of a failed read or write; 0 when none.
    int errorNumber() const noexcept { return errorNumber_; }

private:
    File file_;
    Code reason_;
    int errorNumber_;
};

// The two support-directory files that keep what the user prepared for scheduled meetings until
// a recording of the occurrence starts: each one compact JSON object from occurrence key text to
// a text (the notes, or the chosen template's id). Main thread only.
class ScheduledMeetingFiles {
public:
    using Map = std::map<std::string, std::string>;
    static constexpr const char* notesFileName = "scheduled-meeting-notes.json";
    static constexpr const char* templatesFileName = "scheduled-meeting-templates.json";
    // The preview's template choice that removes the occurrence's entry: the meeting mode's or
    // the default template then applies.
    static constexpr const char* automaticTemplateChoiceID = "__automatic_mode_or_default__";

    // The file's map; empty, and nothing logged, when the file is missing, unreadable or holds
    // anything but an object of texts.
    static Map load(const std::filesystem::path& file);

    // Each replaces its file by the whole map in one step. A file that exists but cannot be read
    // as such a map (its owner may not read it, or it is damaged) is left alone: a read that
    // failed at start-up must not let one new entry replace everything prepared before. Every
    // failure throws ScheduledMeetingFileSaveError and leaves the file unchanged; the notes save
    // logs its failures itself, the templates save leaves that to its caller.
    static void saveNotes(const std::filesystem::path& supportDirectory, const Map& notes);
    static void saveTemplates(const std::filesystem::path& supportDirectory, const Map& templates);
};

}  // namespace tandrel
