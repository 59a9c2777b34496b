#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "TandrelCore/Database/DictationStore.hpp"

namespace tandrel::testing {

// One meeting as the application writes it, with plain defaults: inserted finished, then given
// its status, manual notes and folder by the store's single-aspect updates.
struct MeetingRow {
    std::string title = "Weekly sync";
    std::string startTime = "2025-05-01T10:00:00Z";
    double durationSeconds = 1800.5;
    std::string rawTranscript = "hello there";
    std::string formattedNotes = "## Summary\nAll good.";
    std::optional<std::int64_t> folderID = std::nullopt;
    std::optional<std::string> calendarEventID = std::nullopt;
    std::optional<std::string> micAudioPath = std::nullopt;
    std::optional<std::string> systemAudioPath = std::nullopt;
    std::optional<std::string> savedRecordingPath = std::nullopt;
    MeetingStatus status = MeetingStatus::completed;
    std::string manualNotes = "my own notes";
    std::optional<std::string> templateID = std::nullopt;
    std::optional<std::string> templateName = std::nullopt;
    std::optional<MeetingTemplateKind> templateKind = std::nullopt;
    std::optional<std::string> templatePrompt = std::nullopt;
};

// A real library file at `file`, created, migrated and written by the library store.
class TestLibrary {
public:
    explicit TestLibrary(std::filesystem::path file);

    std::int64_t addMeeting(const MeetingRow& row);
    std::int64_t addDictation(const std::string& text, double durationSeconds, const std::string& appContext);
    std::int64_t addFolder(const std::string& name) { return store_.createFolder(name); }
    void execute(const std::string& sql);
    // The single text that `sql` returns ("" for NULL).
    std::string text(const std::string& sql);
    DictationStore& store() { return store_; }

private:
    DictationStore store_;
};

}  // namespace tandrel::testing
