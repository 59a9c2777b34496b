#include <atomic>
#include <functional>
#include <iterator>
#include <set>
#include <chrono>
#include <fstream>
#include <thread>

#include "ProgramFixture.hpp"
#include "TandrelCLI/Support/PrivateSessionBus.hpp"
#include "TandrelCLI/Support/TestLibrary.hpp"
#include "TandrelCore/Notifications/AppNotifications.hpp"

namespace tandrel::testing {
namespace {

constexpr const char* kNoDatabaseLine =
    "Error: databaseUnavailable(\"No Velloro database exists at the resolved path.\", fix: Optional(\"Launch Velloro "
    "once or pass --db-path/--support-dir to point at the correct data directory.\"))";
constexpr const char* kNotSQLiteLine =
    "Error: databaseError(\"The file at the Velloro database path is not a SQLite database.\", fix: Optional(\"Pass "
    "--db-path/--support-dir to point at the Velloro library file.\"))";
constexpr const char* kEmptyLine =
    "Error: databaseError(\"The Velloro database file is empty (0 bytes) and holds no library.\", fix: "
    "Optional(\"Pass --db-path/--support-dir to point at your library, or remove the empty file and launch Velloro "
    "to create one.\"))";
constexpr const char* kTooLongLine =
    "Error: invalidInput(\"Meeting notes are longer than the limit of 1048576 bytes (1 MiB).\", fix: "
    "Optional(\"Shorten the notes body and try again.\"))";

std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

class MeetingsProgram : public ProgramTest {
protected:
    TestLibrary& libraryFile() {
        if (!library_) {
            library_ = std::make_unique<TestLibrary>(databaseFile());
        }
        return *library_;
    }

    std::string storedNotes(std::int64_t id) {
        return libraryFile().text("SELECT formatted_notes FROM meetings WHERE id = " + std::to_string(id));
    }

    std::unique_ptr<TestLibrary> library_;
};

TEST_F(MeetingsProgram, ListGivesTheNewestMeetingsFirstWithinTheLimitAndFolder) {
    const std::int64_t folder = libraryFile().addFolder("Clients");
    libraryFile().addMeeting({.title = "First"});
    libraryFile().addMeeting({.title = "Second", .folderID = folder});
    libraryFile().addMeeting({.title = "Third"});

    const nlohmann::json newest = envelope(library({"meetings", "list", "--limit", "1"}));
    EXPECT_EQ(newest["command"], "tandrel-cli meetings list");
    ASSERT_EQ(newest["data"].size(), 1u);
    EXPECT_EQ(newest["data"][0]["title"], "Third");
    EXPECT_EQ(newest["meta"]["dbPath"], databaseFile().string());
    EXPECT_EQ(newest["meta"]["warnings"], nlohmann::json::array());

    const nlohmann::json all = envelope(library({"meetings", "list"}));
    ASSERT_EQ(all["data"].size(), 3u);
    EXPECT_EQ(all["data"][2]["title"], "First");
    EXPECT_FALSE(all["data"][0].contains("folderID"));
    EXPECT_EQ(all["data"][1]["folderID"], folder);

    const nlohmann::json filed = envelope(library({"meetings", "list", "--folder-id", std::to_string(folder)}));
    ASSERT_EQ(filed["data"].size(), 1u);
    EXPECT_EQ(filed["data"][0]["title"], "Second");
    EXPECT_EQ(envelope(library({"meetings", "list", "--folder-id", "999"}))["data"], nlohmann::json::array());
}

TEST_F(MeetingsProgram, ListRowCarriesTheRenderedFieldsOnly) {
    libraryFile().addMeeting({.title = "Planning",
                              .durationSeconds = 62.25,
                              .formattedNotes = "## Raw Transcript\nhello",
                              .status = MeetingStatus::noteOnly,
                              .manualNotes = "bring slides",
                              .templateID = "  standup  ",
                              .templateName = " ",
                              .templateKind = MeetingTemplateKind::custom});
    const std::string wordCount = libraryFile().text("SELECT CAST(word_count AS TEXT) FROM meetings WHERE id = 1");
    const nlohmann::json row = envelope(library({"meetings", "list"}))["data"][0];
    const nlohmann::json expected = {
        {"durationSeconds", 62.25},        {"id", 1},
        {"manualNotes", "bring slides"},  {"notesState", "raw_transcript_fallback"},
        {"selectedTemplateID", "standup"}, {"selectedTemplateKind", "custom"},
        {"selectedTemplateName", "Auto"}, {"startTime", "2025-05-01T10:00:00Z"},
        {"status", "note_only"},          {"title", "Planning"},
        {"wordCount", std::stoi(wordCount)},
    };
    EXPECT_EQ(row, expected);
}

TEST_F(MeetingsProgram, ListWithoutALibraryIsAnEmptyListWithAWarningAndCreatesNothing) {
    const nlohmann::json json = envelope(library({"meetings", "list"}));
    EXPECT_EQ(json["data"], nlohmann::json::array());
    EXPECT_EQ(json["meta"]["warnings"], nlohmann::json::array({"No Velloro database exists at the resolved path."}));
    EXPECT_FALSE(std::filesystem::exists(databaseFile()));
}

// A title written by another tool in Latin-1 costs only itself: every meeting is listed.
TEST_F(MeetingsProgram, ListShowsAMeetingWithDamagedTextWithAReplacementCharacter) {
    libraryFile().addMeeting({.title = "Fine"});
    const std::int64_t damaged = libraryFile().addMeeting({.title = "placeholder"});
    libraryFile().execute("UPDATE meetings SET title = CAST(x'52e9756e696f6e' AS TEXT) WHERE id = " +
                          std::to_string(damaged));
    const CLIRun run = library({"meetings", "list"});
    ASSERT_EQ(run.exitStatus, 0) << run.standardError;
    const nlohmann::json json = nlohmann::json::parse(run.standardOutput);
    ASSERT_EQ(json["data"].size(), 2u);
    EXPECT_EQ(json["data"][0]["title"], "R\xEF\xBF\xBDunion");
    EXPECT_EQ(json["data"][1]["title"], "Fine");
    EXPECT_NE(run.standardError.find("library_text_value_damaged"), std::string::npos) << run.standardError;
    EXPECT_EQ(run.standardError.find("union"), std::string::npos) << "no stored text reaches the log";
}

TEST_F(MeetingsProgram, ListRefusesALimitBelowOneBeforeTouchingTheLibrary) {
    for (const char* limit : {"0", "-3"}) {
        expectFailure(library({"meetings", "list", "--limit", limit}),
                      "Error: invalidInput(\"--limit must be greater than zero.\", fix: Optional(\"Pass a positive "
                      "integer such as --limit 10.\"))");
    }
    EXPECT_FALSE(std::filesystem::exists(databaseFile()));
}

TEST_F(MeetingsProgram, GetPrintsTheWholeRecordAndLeavesAbsentFieldsOut) {
    const std::int64_t bare = libraryFile().addMeeting({.title = "Bare"});
    const std::int64_t full = libraryFile().addMeeting({.title = "Full/Path",
                                                        .rawTranscript = "raw words",
                                                        .formattedNotes = "   \n",
                                                        .calendarEventID = "event|1746093600",
                                                        .micAudioPath = "/audio/mic.wav",
                                                        .systemAudioPath = "/audio/system.wav",
                                                        .savedRecordingPath = "/audio/saved.m4a",
                                                        .status = MeetingStatus::processing,
                                                        .templateID = "tpl",
                                                        .templatePrompt = "Summarise"});

    const CLIRun run = library({"meetings", "get", std::to_string(full)});
    const nlohmann::json json = envelope(run);
    EXPECT_EQ(json["command"], "tandrel-cli meetings get");
    const nlohmann::json& data = json["data"];
    EXPECT_EQ(data["title"], "Full/Path");
    EXPECT_NE(run.standardOutput.find(R"("title" : "Full\/Path")"), std::string::npos);
    EXPECT_EQ(data["rawTranscript"], "raw words");
    EXPECT_EQ(data["notesState"], "missing");
    EXPECT_EQ(data["status"], "processing");
    EXPECT_EQ(data["calendarEventID"], "event|1746093600");
    EXPECT_EQ(data["savedRecordingPath"], "/audio/saved.m4a");
    EXPECT_EQ(data["selectedTemplateID"], "tpl");
    EXPECT_EQ(data["selectedTemplateKind"], "auto");
    EXPECT_EQ(data["selectedTemplatePrompt"], "Summarise");
    EXPECT_EQ(data.size(), 18u);  // every field but the folder

    const nlohmann::json bareData = envelope(library({"meetings", "get", std::to_string(bare)}))["data"];
    for (const char* absent : {"folderID", "calendarEventID", "micAudioPath", "systemAudioPath", "savedRecordingPath",
                               "selectedTemplatePrompt", "cleanedTranscript", "source", "createdAt"}) {
        EXPECT_FALSE(bareData.contains(absent)) << absent;
    }
}

TEST_F(MeetingsProgram, GetFailsForAnUnknownIDAMissingLibraryAndAnUnreadyLibrary) {
    expectFailure(library({"meetings", "get", "1"}), kNoDatabaseLine);
    libraryFile().addMeeting({});
    expectFailure(library({"meetings", "get", "42"}),
                  "Error: notFound(\"No meeting exists with id 42.\", fix: Optional(\"Run `tandrel-cli meetings list` "
                  "to find a valid ID.\"))");

    library_.reset();
    std::filesystem::remove(databaseFile());
    std::ofstream(databaseFile()) << "this is not a library";
    std::filesystem::permissions(databaseFile(), std::filesystem::perms(0600));  // private, as a library is: no tightening line
    expectFailure(library({"meetings", "get", "1"}), kNotSQLiteLine);
    expectFailure(library({"meetings", "list"}), kNotSQLiteLine);
}

// Each refused library says why, and no command turns what it refuses into a library.
TEST_F(MeetingsProgram, EveryRefusedLibraryNamesItsReason) {
    namespace fs = std::filesystem;
    const fs::path real = home_ / "real.db";
    {
        TestLibrary newer(real);
        newer.execute("PRAGMA user_version = 99");
    }
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string errorLine;
    };
    const std::vector<Case> cases{
        {"symbolic link", [&] { fs::create_symlink(real, databaseFile()); },
         "Error: databaseError(\"The Velloro database path is a symbolic link; the library must be a regular file.\", "
         "fix: Optional(\"Pass --db-path with the path of the file the link points to.\"))"},
        {"folder", [&] { fs::create_directory(databaseFile()); },
         "Error: databaseError(\"The Velloro database path is a folder, not a database file.\", fix: "
         "Optional(\"Pass --db-path/--support-dir to point at the Velloro library file.\"))"},
        {"empty file", [&] { std::ofstream(databaseFile()).flush(); }, kEmptyLine},
        {"newer schema", [&] { fs::copy_file(real, databaseFile()); },
         "Error: databaseError(\"The Velloro database failed readiness checks: The database schema version 99 is "
         "newer than this app supports (26).\", fix: Optional(\"Update tandrel-cli to the Velloro release that wrote "
         "this library.\"))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(databaseFile());
        c.make();
        for (const std::vector<std::string>& command :
             {std::vector<std::string>{"meetings", "list"}, {"meetings", "get", "1"}, {"dictations", "list"},
              {"meetings", "update-notes", "1", "--stdin"}}) {
            SCOPED_TRACE(command[1]);
            expectFailure(library(command, "notes"), c.errorLine);
        }
    }
    // A library of an older schema is the application's to upgrade; a read command leaves it.
    fs::remove_all(databaseFile());
    TestLibrary(databaseFile()).execute("PRAGMA user_version = 25");
    expectFailure(library({"meetings", "list"}),
                  "Error: databaseError(\"The Velloro database uses the older schema version 25 (this tool reads "
                  "version 26); a read command does not upgrade it.\", fix: Optional(\"Open Velloro once to upgrade "
                  "the library, then run the command again.\"))");
}

TEST_F(MeetingsProgram, ReadCommandsLeaveTheFileTheyReadAsTheyFoundIt) {
    namespace fs = std::filesystem;
    std::ofstream(databaseFile()).flush();
    fs::permissions(databaseFile(), fs::perms(0644));
    expectFailure(library({"meetings", "list"}), kEmptyLine);
    EXPECT_EQ(fs::file_size(databaseFile()), 0u);
    EXPECT_EQ(fs::status(databaseFile()).permissions(), fs::perms(0644));

    fs::remove(databaseFile());
    libraryFile().addMeeting({.title = "Kept"});
    library_.reset();
    fs::permissions(databaseFile(), fs::perms(0644));
    fs::permissions(home_.path(), fs::perms(0755));
    const auto entries = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(home_.path())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    };
    ASSERT_EQ(entries(), std::set<std::string>{"recorder.db"});
    const std::string bytes = fileBytes(databaseFile());
    EXPECT_EQ(envelope(library({"meetings", "list"}))["data"][0]["title"], "Kept");
    EXPECT_EQ(envelope(library({"meetings", "get", "1"}))["data"]["title"], "Kept");
    EXPECT_EQ(envelope(library({"dictations", "list"}))["data"], nlohmann::json::array());
    // A read-only SQLite connection to a library in write-ahead-log mode opens the log and its
    // index beside the file (at the file's mode) and leaves them for the next writer; nothing else.
    EXPECT_EQ(entries(), (std::set<std::string>{"recorder.db", "recorder.db-shm", "recorder.db-wal"}));
    EXPECT_EQ(fs::file_size(home_ / "recorder.db-wal"), 0u);
    EXPECT_EQ(fileBytes(databaseFile()), bytes);
    EXPECT_EQ(fs::status(databaseFile()).permissions(), fs::perms(0644));
    EXPECT_EQ(fs::status(home_.path()).permissions(), fs::perms(0755));
}

TEST_F(MeetingsProgram, AValueWithoutAJSONFormFailsTheCommandInsteadOfPrintingNothing) {
    const std::int64_t id = libraryFile().addMeeting({});
    libraryFile().execute("UPDATE meetings SET duration_seconds = 1e999 WHERE id = " + std::to_string(id));
    const CLIRun run = library({"meetings", "get", std::to_string(id)});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(run.standardError.rfind("Error: Failed to encode JSON output: ", 0), 0u) << run.standardError;
}

// Counts the data-changed signals that reach a session bus of the test's own while it lives; the
// programs the test runs meanwhile use that bus.
class DataChangedListener {
public:
    DataChangedListener() : observer_(AppNotifications::dataDidChange, [this] { ++count_; }) {}

    // Waits (at most `attempts` times 10 ms) until at least `expected` signals arrived; returns the
    // number seen.
    int waitFor(int expected, int attempts = 300) {
        for (int attempt = 0; attempt < attempts && count_.load() < expected; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return count_.load();
    }

private:
    PrivateSessionBus bus_;
    std::atomic<int> count_{0};
    AppNotificationObserver observer_;
};

TEST_F(MeetingsProgram, UpdateNotesFromStandardInputReplacesOnlyTheNotesAndTellsTheApplication) {
    const std::int64_t id = libraryFile().addMeeting({.title = "Kept", .manualNotes = "manual stays"});
    const std::string before = libraryFile().text(
        "SELECT title || '|' || raw_transcript || '|' || manual_notes || '|' || meeting_status || '|' || word_count || "
        "'|' || created_at FROM meetings WHERE id = " + std::to_string(id));
    DataChangedListener listener;

    const std::string body = "\n  ## Decisions\n- ship it  \n\n";
    const nlohmann::json json = envelope(library({"meetings", "update-notes", std::to_string(id), "--stdin"}, body));

    EXPECT_EQ(json["command"], "tandrel-cli meetings update-notes");
    EXPECT_EQ(json["data"]["formattedNotes"], body);
    EXPECT_EQ(json["data"]["notesState"], "structured_notes");
    EXPECT_EQ(storedNotes(id), body);
    EXPECT_EQ(libraryFile().text("SELECT title || '|' || raw_transcript || '|' || manual_notes || '|' || meeting_status "
                                 "|| '|' || word_count || '|' || created_at FROM meetings WHERE id = " +
                                 std::to_string(id)),
              before);
    EXPECT_EQ(listener.waitFor(1), 1);
}

TEST_F(MeetingsProgram, UpdateNotesFromAFileKeepsItsTrailingNewlines) {
    const std::int64_t id = libraryFile().addMeeting({});
    std::ofstream(home_ / "notes.md") << "# Notes\n\n";
    const nlohmann::json json = envelope(
        library({"meetings", "update-notes", std::to_string(id), "--file", (home_ / "notes.md").string()}));
    EXPECT_EQ(json["data"]["formattedNotes"], "# Notes\n\n");
    EXPECT_EQ(storedNotes(id), "# Notes\n\n");
}

TEST_F(MeetingsProgram, UpdateNotesRefusesInvalidUTF8FromStandardInputAsFromAFile) {
    const std::int64_t id = libraryFile().addMeeting({.formattedNotes = "original"});
    const std::string bytes = "caf\xC3\xA9 \xFF end";
    const CLIRun fromInput = library({"meetings", "update-notes", std::to_string(id), "--stdin"}, bytes);
    EXPECT_EQ(fromInput.exitStatus, 1);
    EXPECT_EQ(fromInput.standardOutput, "");
    EXPECT_NE(fromInput.standardError.find("is not UTF-8"), std::string::npos) << fromInput.standardError;

    std::ofstream(home_ / "bad.md", std::ios::binary) << bytes;
    const CLIRun fromFile = library({"meetings", "update-notes", std::to_string(id), "--file", (home_ / "bad.md").string()});
    EXPECT_EQ(fromFile.exitStatus, 1);
    EXPECT_EQ(fromFile.standardOutput, "");
    EXPECT_NE(fromFile.standardError.find("is not UTF-8"), std::string::npos) << fromFile.standardError;

    const CLIRun missing = library({"meetings", "update-notes", std::to_string(id), "--file", (home_ / "none.md").string()});
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_NE(missing.standardError.find("No such file or directory"), std::string::npos) << missing.standardError;
    EXPECT_EQ(storedNotes(id), "original");
}

TEST_F(MeetingsProgram, UpdateNotesReadsNoMoreThanItsLimitFromAnyInput) {
    const std::int64_t id = libraryFile().addMeeting({.formattedNotes = "original"});
    const std::string atLimit(1048576, 'n');
    const CLIRun over = library({"meetings", "update-notes", std::to_string(id), "--stdin"}, atLimit + "n");
    expectFailure(over, kTooLongLine);
    EXPECT_EQ(over.standardInputOffset, 1048577) << "read beyond the limit";
    // An endless input ends at the limit too.
    expectFailure(library({"meetings", "update-notes", std::to_string(id), "--file", "/dev/zero"}), kTooLongLine);
    EXPECT_EQ(storedNotes(id), "original");

    envelope(library({"meetings", "update-notes", std::to_string(id), "--stdin"}, atLimit));
    EXPECT_EQ(storedNotes(id), atLimit);
}

TEST_F(MeetingsProgram, UpdateNotesRefusesBlankInputAndUnknownMeetingsWithoutWriting) {
    const std::int64_t id = libraryFile().addMeeting({.formattedNotes = "original"});
    DataChangedListener listener;

    expectFailure(library({"meetings", "update-notes", std::to_string(id), "--stdin"}, " \n\t\n"),
                  "Error: invalidInput(\"Meeting notes cannot be empty.\", fix: Optional(\"Provide a non-empty "
                  "markdown or plain text notes body.\"))");

    const CLIRun unknown = library({"meetings", "update-notes", "9999", "--stdin"}, "new notes");
    expectFailure(unknown,
                  "Error: notFound(\"No meeting exists with id 9999.\", fix: Optional(\"Run `tandrel-cli meetings "
                  "list` to find a valid ID.\"))");
    EXPECT_EQ(unknown.standardInputOffset, 0) << "standard input was read for an unknown meeting";

    EXPECT_EQ(storedNotes(id), "original");
    EXPECT_EQ(listener.waitFor(1, 30), 0) << "a refused update posted the data-changed signal";
    envelope(library({"meetings", "update-notes", std::to_string(id), "--stdin"}, "replacement"));
    EXPECT_EQ(listener.waitFor(1), 1);
    EXPECT_EQ(storedNotes(id), "replacement");
}

}  // namespace
}  // namespace tandrel::testing
