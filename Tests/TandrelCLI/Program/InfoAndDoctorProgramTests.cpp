#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "ProgramFixture.hpp"
#include "TandrelCLI/Support/LoopbackHTTPServer.hpp"
#include "TandrelCLI/Support/TestLibrary.hpp"

namespace tandrel::testing {
namespace {

using InfoAndDoctorProgram = ProgramTest;

// A speech model where the app's downloads go, so that the doctor finds the system able to work.
void installSpeechModel(const std::filesystem::path& home) {
    const std::filesystem::path folder = home / ".cache/tandrel/models/sonvik/parakeet-tdt-0.6b-v3";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "ggml-parakeet-tdt-0.6b-v3-q8_0.bin") << "model";
}

// Every path below `root`, for comparing what a command left behind.
std::vector<std::string> treeOf(const std::filesystem::path& root) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST_F(InfoAndDoctorProgram, InfoOnAnEmptySupportFolderReportsNoDatabaseAndCreatesNothing) {
    const std::filesystem::path support = home_ / "empty-support";
    std::filesystem::create_directory(support);
    const CLIRun run = cli({"info"}, {}, {{"TANDREL_SUPPORT_DIR", support.string()}});
    const nlohmann::json json = envelope(run);
    EXPECT_EQ(json["command"], "tandrel-cli info");
    const nlohmann::json expected = {
        {"supportDirectory", support.string()},
        {"databasePath", (support / "recorder.db").string()},
        {"databaseExists", false},
        {"executablePath", std::filesystem::path(TANDREL_CLI_EXECUTABLE).lexically_normal().string()},
        {"schemaVersion", 1},
    };
    EXPECT_EQ(json["data"], expected);
    EXPECT_TRUE(std::filesystem::is_empty(support));
}

TEST_F(InfoAndDoctorProgram, InfoFollowsTheOptionsAndEnvironmentAndReportsARelativeProgramPathAbsolutely) {
    TestLibrary library_(home_ / "legacy" / "pemmora.db");
    CLIInvocation invocation{{"info"}, environment(), {}, home_.path(), "./bin/../tandrel-cli"};
    invocation.environment["TANDREL_DB_PATH"] = "ignored.db";
    invocation.arguments = {"info", "--support-dir", "legacy"};
    const nlohmann::json json = envelope(runProgram(TANDREL_CLI_EXECUTABLE, invocation));
    EXPECT_EQ(json["data"]["supportDirectory"], (home_ / "legacy").string());
    EXPECT_EQ(json["data"]["databasePath"], (home_ / "legacy" / "pemmora.db").string());
    EXPECT_EQ(json["data"]["databaseExists"], true);
    EXPECT_EQ(json["data"]["executablePath"], (home_ / "tandrel-cli").string());
}

TEST_F(InfoAndDoctorProgram, DoctorReportsTheLibraryHealthAndAnUnreachableLocalAPI) {
    installSpeechModel(home_.path());
    TestLibrary library_(databaseFile());
    library_.addMeeting({});
    const std::int64_t port = unusedLoopbackPort();
    // A session bus of its own that nothing serves: an accessibility bus that other tests start on
    // the shared session must not answer here.
    const nlohmann::json json = envelope(cli({"doctor", "--local-api-port", std::to_string(port), "--db-path", databaseFile().string()},
                                             {}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home_ / "no-session-bus").string()}}));
    EXPECT_EQ(json["command"], "tandrel-cli doctor");
    const nlohmann::json& data = json["data"];
    EXPECT_EQ(data["schemaVersion"], 1);
    EXPECT_EQ(data["database"]["path"], databaseFile().string());
    EXPECT_EQ(data["database"]["exists"], true);
    EXPECT_GT(data["database"]["sizeBytes"].get<std::int64_t>(), 0);
    EXPECT_EQ(data["database"]["userVersion"], 26);
    EXPECT_EQ(data["database"]["integrityOK"], true);
    EXPECT_EQ(data["database"]["integrityIssueCount"], 0);
    EXPECT_EQ(data["localAPI"], nlohmann::json({{"port", port}, {"reachable", false}}));
    // No sound server, no accessibility bus and no X display.
    const nlohmann::json expectedPermissions = {{"scope", "cli_process"},
                                                {"microphoneAuthorized", false},
                                                {"accessibilityTrusted", false},
                                                {"inputMonitoringGranted", false},
                                                {"screenRecordingGranted", false}};
    EXPECT_EQ(data["permissions"], expectedPermissions);
    ASSERT_EQ(data["models"].size(), 3u);
    EXPECT_EQ(data["models"][2]["name"], "velloro-cache");
    EXPECT_EQ(data["models"][2]["path"], (home_ / ".cache/tandrel/models").string());
    // The build's own folder has no LocalVQE runtime and the fresh support folder no model.
    EXPECT_EQ(data["localVQE"]["dylibsPresent"], false);
    EXPECT_EQ(data["localVQE"]["modelPresent"], false);
}

TEST_F(InfoAndDoctorProgram, DoctorNamesTheProcessThatHoldsThePortWhenTheAPIDoesNotAnswerThere) {
    installSpeechModel(home_.path());
    // A program that listens on the port and never answers.
    const std::int64_t port = unusedLoopbackPort();
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(holder, 4), 0);
    const nlohmann::json json = envelope(cli({"doctor", "--local-api-port", std::to_string(port), "--db-path", databaseFile().string()}));
    ::close(holder);
    EXPECT_EQ(json["data"]["localAPI"]["reachable"], false);
    EXPECT_EQ(json["data"]["localAPI"]["portHolder"],
              "port " + std::to_string(port) + " is in use by pid " + std::to_string(::getpid()));
}

// An installed program beside a lib/velloro folder: every command but `doctor` runs without the
// probes module, and `doctor` says where it looked when the module is missing.
TEST_F(InfoAndDoctorProgram, DoctorLoadsItsProbesFromLibVelloroBesideTheProgramOrSaysWhereTheyAreMissing) {
    const std::filesystem::path prefix = home_ / "prefix";
    std::filesystem::create_directories(prefix / "bin");
    const std::filesystem::path program = prefix / "bin" / "tandrel-cli";
    std::filesystem::copy_file(TANDREL_CLI_EXECUTABLE, program);
    installSpeechModel(home_.path());
    const std::string port = std::to_string(unusedLoopbackPort());
    CLIInvocation invocation{{"doctor", "--local-api-port", port}, environment(), {}, {}, {}};

    const CLIRun missing = runProgram(program, invocation);
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_EQ(missing.standardOutput, "");
    const std::string modulePath = (prefix / "lib" / "velloro" / "tandrel-doctor-probes.so").string();
    EXPECT_EQ(missing.standardError.rfind("Error: The doctor's probes could not be loaded from " + modulePath + ": ", 0),
              0u)
        << missing.standardError;
    EXPECT_NE(missing.standardError.find("Reinstall tandrel-cli"), std::string::npos);
    invocation.arguments = {"info"};
    EXPECT_EQ(runProgram(program, invocation).exitStatus, 0);

    std::filesystem::create_directories(prefix / "lib" / "velloro");
    std::filesystem::copy_file(TANDREL_DOCTOR_PROBES_MODULE_FILE, modulePath);
    invocation.arguments = {"doctor", "--local-api-port", port};
    const nlohmann::json installed = envelope(runProgram(program, invocation));
    EXPECT_EQ(installed["data"]["localAPI"], nlohmann::json({{"port", std::stoll(port)}, {"reachable", false}}));
}

// The libraries of the probes stay out of the program itself, so that every other command starts
// like a small tool.
TEST_F(InfoAndDoctorProgram, TheProgramNeedsNoneOfTheProbesLibraries) {
    FILE* listing = popen((std::string("ldd '") + TANDREL_CLI_EXECUTABLE + "'").c_str(), "r");
    ASSERT_NE(listing, nullptr);
    std::string libraries;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, listing) != nullptr) {
        libraries += buffer;
    }
    ASSERT_EQ(pclose(listing), 0) << libraries;
    for (const char* library : {"libpulse", "libxcb", "libcurl"}) {
        EXPECT_EQ(libraries.find(library), std::string::npos) << library << " in\n" << libraries;
    }
}

TEST_F(InfoAndDoctorProgram, DoctorNeverFailsOnAMissingOrUnreadyLibraryAndReportsAnAnsweringAPI) {
    installSpeechModel(home_.path());
    LoopbackHTTPServer server(503);
    const nlohmann::json missing = envelope(library({"doctor", "--local-api-port", std::to_string(server.port())}));
    EXPECT_EQ(missing["data"]["database"],
              nlohmann::json({{"path", databaseFile().string()}, {"exists", false}, {"sizeBytes", 0}}));
    EXPECT_EQ(missing["data"]["localAPI"],
              nlohmann::json({{"port", server.port()}, {"reachable", true}, {"statusCode", 503}}));
    EXPECT_EQ(server.requestLines(), std::vector<std::string>{"GET /v1/health HTTP/1.1"});
    EXPECT_FALSE(std::filesystem::exists(databaseFile()));

    std::ofstream(databaseFile()) << "not a library at all";
    std::filesystem::permissions(databaseFile(), std::filesystem::perms(0600));  // private, as a library is: no tightening line
    const nlohmann::json unready = envelope(library({"doctor", "--local-api-port", std::to_string(server.port())}));
    EXPECT_EQ(unready["data"]["database"],
              nlohmann::json({{"path", databaseFile().string()}, {"exists", true}, {"sizeBytes", 20}}));
}

// Without a speech model the doctor's verdict is "ok": false with a warning that says how to install
// one; a folder named by an engine's variable is listed and counts. The doctor only reads: the
// home folder holds the same entries before and after it, and a successful command writes nothing
// on standard error.
TEST_F(InfoAndDoctorProgram, DoctorSaysWhenNoSpeechModelIsInstalledAndOnlyReads) {
    const std::string port = std::to_string(unusedLoopbackPort());
    const std::vector<std::string> before = treeOf(home_.path());
    const CLIRun bare = cli({"doctor", "--local-api-port", port});
    EXPECT_EQ(bare.exitStatus, 0) << bare.standardError;
    EXPECT_EQ(bare.standardError, "");
    const nlohmann::json refused = nlohmann::json::parse(bare.standardOutput);
    EXPECT_EQ(refused["ok"], false);
    ASSERT_EQ(refused["meta"]["warnings"].size(), 1u);
    EXPECT_NE(refused["meta"]["warnings"][0].get<std::string>().find("No transcription model is installed"),
              std::string::npos);
    EXPECT_EQ(treeOf(home_.path()), before);

    const std::filesystem::path whisper = home_ / "whisper-models";
    std::filesystem::create_directory(whisper);
    std::ofstream(whisper / "ggml-tiny.en.bin") << "model";
    const CLIRun named = cli({"doctor", "--local-api-port", port}, {}, {{"TANDREL_WHISPER_MODEL_DIR", whisper.string()}});
    const nlohmann::json json = envelope(named);
    EXPECT_TRUE(json["meta"]["warnings"].empty());
    ASSERT_EQ(json["data"]["models"].size(), 4u);
    EXPECT_EQ(json["data"]["models"][3]["name"], "TANDREL_WHISPER_MODEL_DIR");
    EXPECT_EQ(json["data"]["models"][3]["path"], whisper.string());
    EXPECT_EQ(json["data"]["models"][3]["entryNames"], nlohmann::json::array({"ggml-tiny.en.bin"}));
}

// A library made too open is tightened by a command that writes to it, which still succeeds
// quietly: the notice of the tightening goes to the journal, not to standard error.
TEST_F(InfoAndDoctorProgram, ACommandThatTightensTheLibraryStaysQuiet) {
    std::int64_t meeting = 0;
    {
        TestLibrary made(databaseFile());
        meeting = made.addMeeting({});
    }
    std::filesystem::permissions(databaseFile(), std::filesystem::perms(0644));
    const nlohmann::json json = envelope(library({"meetings", "update-notes", std::to_string(meeting), "--stdin"}, "Agenda"));
    EXPECT_EQ(json["command"], "tandrel-cli meetings update-notes");
    EXPECT_EQ(std::filesystem::status(databaseFile()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0600));
}

}  // namespace
}  // namespace tandrel::testing
