// The built tray program, run as a child process on the test X server and handled as a user would.
#include <gtest/gtest.h>

#include <QImage>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "ApplicationTestSupport.hpp"
#include "Platform/X11/XConnection.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelApp/AppShell/Support/XTestClient.hpp"
#include "TandrelCore/Support/AccountlessUser.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"
#include "TandrelCore/Support/RequiredService.hpp"
#include "TandrelCore/Support/ScopedEnvironmentVariable.hpp"
#include "Platform/Support/SettingsPortalStandIn.hpp"

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Polls `done` until it holds or `bound` has passed (a guard against hanging, not a timing check).
bool pollUntil(std::chrono::milliseconds bound, const std::function<bool()>& done)
{
    const SteadyClock::time_point deadline = SteadyClock::now() + bound;
    while (!done()) {
        if (SteadyClock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The program as a child process, its standard error written to a file. The child gets exactly
// the environment it is given and runs as a user id that has no account, so that no home folder
// can be found for it. It is killed when the test ends before it does.
class ChildProgram {
public:
    ChildProgram(const std::string& executable, const std::vector<std::string>& environment,
                 const fs::path& standardError)
    {
        const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
        const int errors = open(standardError.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // Everything the child needs is prepared here: after fork it only makes system calls.
        const testing::AccountlessUser accountless;
        std::vector<char*> envp;
        for (const std::string& entry : environment) {
            envp.push_back(const_cast<char*>(entry.c_str()));
        }
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(executable.c_str()), nullptr};

        if (nothing >= 0 && errors >= 0) {
            pid_ = fork();
        }
        if (pid_ == 0) {
            dup2(nothing, STDIN_FILENO);
            dup2(nothing, STDOUT_FILENO);
            dup2(errors, STDERR_FILENO);
            if (!accountless.enter()) {
                _exit(userNamespaceUnavailable);
            }
            execve(executable.c_str(), argv, envp.data());
            _exit(127);
        }
        for (const int file : {nothing, errors}) {
            if (file >= 0) {
                close(file);
            }
        }
    }

    ~ChildProgram()
    {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    static constexpr int userNamespaceUnavailable = 125;

    pid_t pid() const { return pid_; }

    // The wait status once the child has ended.
    std::optional<int> status()
    {
        int status = 0;
        if (!status_ && pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// A client of the test X server that looks at the windows of a process and types to them.
// Errors of windows that vanish between listing and querying them come back as empty replies.
class XSession {
public:
    XSession() : connection_(platform::XConnection::open()) {}
    bool isOpen() const { return connection_ != nullptr && keyboard_.isOpen(); }

    // The mapped top-level windows that the process `pid` owns.
    std::vector<xcb_window_t> viewableWindowsOf(pid_t pid)
    {
        std::vector<xcb_window_t> result;
        xcb_connection_t* x = connection_->get();
        const auto tree =
            platform::xOwned(xcb_query_tree_reply(x, xcb_query_tree(x, connection_->screen()->root), nullptr));
        if (!tree) {
            return result;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int index = 0; index < xcb_query_tree_children_length(tree.get()); ++index) {
            const auto attributes = platform::xOwned(
                xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, children[index]), nullptr));
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                cardinal(children[index], "_NET_WM_PID") == static_cast<std::uint32_t>(pid)) {
                result.push_back(children[index]);
            }
        }
        return result;
    }

    // The window's size; none once it is gone.
    std::optional<std::pair<int, int>> size(xcb_window_t window)
    {
        xcb_connection_t* x = connection_->get();
        const auto geometry = platform::xOwned(xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr));
        if (!geometry) {
            return std::nullopt;
        }
        return std::pair<int, int>(geometry->width, geometry->height);
    }

    // The smallest size the window asks the window manager for; none without one.
    std::optional<std::pair<int, int>> minimumSize(xcb_window_t window)
    {
        // WM_SIZE_HINTS: flags, four obsolete fields, then the minimum width and height.
        const std::vector<std::uint32_t> hints = property<std::uint32_t>(window, "WM_NORMAL_HINTS", atom("WM_SIZE_HINTS"), 32);
        constexpr std::uint32_t minimumSizeFlag = 1u << 4;
        if (hints.size() < 7 || (hints[0] & minimumSizeFlag) == 0) {
            return std::nullopt;
        }
        return std::pair<int, int>(static_cast<int>(hints[5]), static_cast<int>(hints[6]));
    }

    // What a window manager's close button sends.
    void requestClose(xcb_window_t window)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("WM_PROTOCOLS");
        message.data.data32[0] = atom("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_->get(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        xcb_flush(connection_->get());
    }

    // Types `text` (letters and spaces) with a key press and release each.
    void type(const std::string& text)
    {
        for (const char character : text) {
            pressAndRelease(character == ' ' ? XK_space : static_cast<std::uint32_t>(character));
        }
    }

    // Holds the modifiers down in order, types the key and lets them go in reverse.
    void pressWithModifiers(const std::vector<std::uint32_t>& modifiers, std::uint32_t keysym)
    {
        for (const std::uint32_t modifier : modifiers) {
            keyboard_.key(modifier, true);
        }
        pressAndRelease(keysym);
        for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier) {
            keyboard_.key(*modifier, false);
        }
    }

    void pressWithControl(std::uint32_t keysym)
    {
        keyboard_.key(XK_Control_L, true);
        pressAndRelease(keysym);
        keyboard_.key(XK_Control_L, false);
    }

    std::string title(xcb_window_t window)
    {
        const std::vector<char> bytes = property<char>(window, "_NET_WM_NAME", atom("UTF8_STRING"), 8);
        return std::string(bytes.begin(), bytes.end());
    }

    bool hasState(xcb_window_t window, const char* state)
    {
        const std::vector<xcb_atom_t> states = property<xcb_atom_t>(window, "_NET_WM_STATE", XCB_ATOM_ATOM, 32);
        return std::find(states.begin(), states.end(), atom(state)) != states.end();
    }

    xcb_window_t inputFocus()
    {
        xcb_connection_t* x = connection_->get();
        const auto focus = platform::xOwned(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
        return focus ? focus->focus : XCB_NONE;
    }

    // A left click at a point of the window, as the pointer makes it.
    void click(xcb_window_t window, int px, int py)
    {
        xcb_connection_t* x = connection_->get();
        const xcb_window_t root = connection_->screen()->root;
        const auto onRoot = platform::xOwned(xcb_translate_coordinates_reply(
            x, xcb_translate_coordinates(x, window, root, static_cast<std::int16_t>(px), static_cast<std::int16_t>(py)),
            nullptr));
        if (!onRoot) {
            return;
        }
        xcb_test_fake_input(x, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, onRoot->dst_x, onRoot->dst_y, 0);
        xcb_test_fake_input(x, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(x, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(x);
    }

    void pressAndRelease(std::uint32_t keysym)
    {
        keyboard_.key(keysym, true);
        keyboard_.key(keysym, false);
    }

    QImage image(xcb_window_t window)
    {
        xcb_connection_t* x = connection_->get();
        const auto geometry = platform::xOwned(xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr));
        if (!geometry) {
            return {};
        }
        const auto captured = platform::xOwned(xcb_get_image_reply(
            x, xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0u),
            nullptr));
        // A 24-bit visual: 32 bits a pixel, rows padded to 32 bits, the layout of Format_RGB32.
        if (!captured || xcb_get_image_data_length(captured.get()) != geometry->width * geometry->height * 4) {
            return {};
        }
        return QImage(xcb_get_image_data(captured.get()), geometry->width, geometry->height, geometry->width * 4,
                      QImage::Format_RGB32)
            .copy();
    }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_connection_t* x = connection_->get();
        const auto reply = platform::xOwned(
            xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    std::optional<std::uint32_t> cardinal(xcb_window_t window, const char* name)
    {
        const std::vector<std::uint32_t> values = property<std::uint32_t>(window, name, XCB_ATOM_CARDINAL, 32);
        return values.empty() ? std::nullopt : std::optional<std::uint32_t>(values.front());
    }

    // The items of a property of `type` and `format` bits an item; nothing when it differs.
    template <typename Item>
    std::vector<Item> property(xcb_window_t window, const char* name, xcb_atom_t type, std::uint8_t format)
    {
        xcb_connection_t* x = connection_->get();
        const auto reply = platform::xOwned(
            xcb_get_property_reply(x, xcb_get_property(x, 0, window, atom(name), type, 0, 1024), nullptr));
        if (!reply || reply->type != type || reply->format != format) {
            return {};
        }
        const auto* items = static_cast<const Item*>(xcb_get_property_value(reply.get()));
        return std::vector<Item>(items, items + xcb_get_property_value_length(reply.get()) / sizeof(Item));
    }

    std::unique_ptr<platform::XConnection> connection_;
    testing::XTestClient keyboard_;
};

// Drawn, not just mapped: one background colour fills the corners and most of the window, and
// something (text, the button) stands out from it.
bool looksPainted(const QImage& image)
{
    if (image.isNull()) {
        return false;
    }
    const QRgb background = image.pixel(0, 0);
    if (image.pixel(image.width() - 1, image.height() - 1) != background) {
        return false;
    }
    qsizetype matching = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            matching += image.pixel(x, y) == background ? 1 : 0;
        }
    }
    const qsizetype total = qsizetype(image.width()) * image.height();
    return matching * 10 > total * 6 && matching < total;
}

std::string contents(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// What the child may inherit: the test X server, a runtime folder of its own and the sanitizers'
// settings; no home, no data folder and no test isolation. The session bus points nowhere, so
// that nothing launches one.
std::vector<std::string> environmentWithoutAnyHome(const fs::path& runtimeFolder)
{
    std::vector<std::string> environment = {std::string("DISPLAY=") + std::getenv("DISPLAY"), "QT_QPA_PLATFORM=xcb",
                                            "XDG_RUNTIME_DIR=" + runtimeFolder.string(),
                                            "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"};
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            environment.push_back(std::string(name) + "=" + value);
        }
    }
    return environment;
}

// A start that cannot go on: one failure alert, the reason logged, and the exit once it is dismissed.
struct FailureAlertCase {
    const char* name;
    const char* executable;
    std::vector<std::string> extraEnvironment;  // beside environmentWithoutAnyHome
    const char* screenshot;
    const char* reasonLine;  // logged before the alert; empty: none but failed_to_start
};

void expectOneFailureAlertThenExit(const FailureAlertCase& c)
{
    XSession x;
    ASSERT_TRUE(x.isOpen()) << "cannot open the X display " << std::getenv("DISPLAY");
    testing::TemporaryDirectory folder;
    fs::create_directory(folder / "runtime");
    fs::permissions(folder / "runtime", fs::perms::owner_all);
    const fs::path standardErrorFile = folder / "stderr";
    std::vector<std::string> environment = environmentWithoutAnyHome(folder / "runtime");
    for (const std::string& entry : c.extraEnvironment) {
        environment.push_back(entry == "HOME" ? "HOME=" + (folder / "home").string() : entry);
    }
    ChildProgram program(c.executable, environment, standardErrorFile);
    const auto standardError = [&] { return contents(standardErrorFile); };
    ASSERT_GT(program.pid(), 0) << "cannot start " << c.executable;

    std::vector<xcb_window_t> windows;
    const bool mapped = pollUntil(15s, [&] {
        windows = x.viewableWindowsOf(program.pid());
        return !windows.empty() || program.status();
    });
    if (program.status() && WIFEXITED(*program.status()) &&
        WEXITSTATUS(*program.status()) == ChildProgram::userNamespaceUnavailable) {
        TANDREL_MISSING_SERVICE("this machine allows no user namespace, so no process without an account can be made");
    }
    ASSERT_TRUE(mapped) << "no window appeared; standard error:\n" << standardError();
    ASSERT_EQ(windows.size(), 1u) << "standard error:\n" << standardError();
    const xcb_window_t alert = windows.front();
    EXPECT_EQ(x.title(alert), "Velloro failed to start");
    EXPECT_TRUE(x.hasState(alert, "_NET_WM_STATE_MODAL"));
    // Without a window manager only the program itself can have given its alert the focus.
    ASSERT_TRUE(pollUntil(5s, [&] { return x.inputFocus() == alert; })) << "the alert never took the keyboard focus";

    QImage screenshot;
    ASSERT_TRUE(pollUntil(5s, [&] {
        screenshot = x.image(alert);
        return looksPainted(screenshot);
    })) << "the alert was never drawn";
    const std::string path = (testing::screenshotFolder() / c.screenshot).string();
    EXPECT_TRUE(screenshot.save(QString::fromStdString(path)));

    // Return presses the alert's default button. A press can be lost on a busy server (or combine
    // with a modifier another test holds), so it is repeated until the program has ended.
    const bool ended = pollUntil(10s, [&, lastPress = SteadyClock::time_point()]() mutable {
        if (program.status()) {
            return true;
        }
        if (SteadyClock::now() - lastPress > 500ms) {
            x.pressAndRelease(XK_Return);
            lastPress = SteadyClock::now();
        }
        return false;
    });
    ASSERT_TRUE(ended) << "the program did not end after its alert was dismissed; standard error:\n" << standardError();
    ASSERT_TRUE(WIFEXITED(*program.status())) << "standard error:\n" << standardError();
    EXPECT_EQ(WEXITSTATUS(*program.status()), 1);
    EXPECT_NE(standardError().find(std::string(c.reasonLine) + "[tandrel] failed_to_start\n"), std::string::npos)
        << standardError();
    EXPECT_EQ(standardError().find("[tandrel] launched"), std::string::npos) << standardError();
}

TEST(ApplicationProcessTest, AStartThatCannotGoOnShowsOneFailureAlertAndExitsOnceItIsDismissed)
{
    if (std::getenv("DISPLAY") == nullptr) {
        TANDREL_MISSING_SERVICE("no X display: run through scripts/with-test-services (make test)");
    }
    const FailureAlertCase cases[] = {
        {"without any home", TANDREL_APP_EXECUTABLE, {}, "failed-to-start-alert.png", ""},
        // A release build must not run on a temporary library and an in-memory keyring.
        {"test isolation in a release build", TANDREL_APP_RELEASE_EXECUTABLE, {"HOME", "TANDREL_TEST_ISOLATION=1"},
         "test-isolation-refused-alert.png", "[tandrel] test_isolation_refused\n"},
    };
    for (const FailureAlertCase& c : cases) {
        SCOPED_TRACE(c.name);
        expectOneFailureAlertThenExit(c);
        if (::testing::Test::IsSkipped() || ::testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

// The system tray of the test X server, as the XEmbed protocol defines it: it owns the tray
// selection of screen 0, announces itself and collects the windows that ask to be docked.
class XEmbedTrayHost {
public:
    XEmbedTrayHost() : connection_(platform::XConnection::open())
    {
        if (!connection_ || !connection_->screen()) {
            return;
        }
        xcb_connection_t* x = connection_->get();
        xcb_screen_t* screen = connection_->screen();
        window_ = xcb_generate_id(x);
        xcb_create_window(x, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        selection_ = atom("_NET_SYSTEM_TRAY_S0");
        opcode_ = atom("_NET_SYSTEM_TRAY_OPCODE");
        xcb_set_selection_owner(x, window_, selection_, XCB_CURRENT_TIME);
        const auto owner = platform::xOwned(xcb_get_selection_owner_reply(x, xcb_get_selection_owner(x, selection_), nullptr));
        owned_ = owner && owner->owner == window_;
        xcb_client_message_event_t manager{};
        manager.response_type = XCB_CLIENT_MESSAGE;
        manager.format = 32;
        manager.window = screen->root;
        manager.type = atom("MANAGER");
        manager.data.data32[0] = XCB_CURRENT_TIME;
        manager.data.data32[1] = selection_;
        manager.data.data32[2] = window_;
        xcb_send_event(x, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
        xcb_flush(x);
    }

    bool isRunning() const { return owned_; }

    // Reads the requests that arrived; true once a window asked to be docked.
    bool receivedDockRequest()
    {
        xcb_connection_t* x = connection_->get();
        while (auto event = platform::xOwned(xcb_poll_for_event(x))) {
            if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) {
                continue;
            }
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
            if (message->type == opcode_ && message->data.data32[1] == 0 /* SYSTEM_TRAY_REQUEST_DOCK */) {
                docked_ = true;
            }
        }
        return docked_;
    }

private:
    xcb_atom_t atom(const char* name)
    {
        xcb_connection_t* x = connection_->get();
        const auto reply = platform::xOwned(
            xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : XCB_NONE;
    }

    std::unique_ptr<platform::XConnection> connection_;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t selection_ = XCB_NONE;
    xcb_atom_t opcode_ = XCB_NONE;
    bool owned_ = false;
    bool docked_ = false;
};

std::int32_t userVersionOf(const fs::path& library)
{
    sqlite3* db = nullptr;
    std::int32_t version = -1;
    if (sqlite3_open_v2(library.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            version = sqlite3_column_int(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return version;
}

// A user's first start: the tray program in a fresh home, with a tray host on the X server.
class FreshHomeLaunch {
public:
    FreshHomeLaunch()
    {
        fs::create_directory(folder / "runtime");
        fs::permissions(folder / "runtime", fs::perms::owner_all);
        fs::create_directory(folder / "home");
    }

    fs::path libraryFolder() const { return folder / "data" / "Velloro Dev"; }

    std::vector<std::string> environment() const
    {
        std::vector<std::string> environment = environmentWithoutAnyHome(folder / "runtime");
        environment.push_back("HOME=" + (folder / "home").string());
        environment.push_back("XDG_DATA_HOME=" + (folder / "data").string());
        environment.push_back("XDG_CONFIG_HOME=" + (folder / "config").string());
        environment.push_back("XDG_CACHE_HOME=" + (folder / "cache").string());
        // The test X server has no graphics hardware: the windows render in software, as in the
        // in-process view tests (the GL driver Qt would load leaks at exit under LeakSanitizer).
        environment.push_back("QT_QUICK_BACKEND=software");
        return environment;
    }

    void start() { program.emplace(TANDREL_APP_EXECUTABLE, environment(), folder / "stderr"); }

    std::string standardError() const { return contents(folder / "stderr"); }

    testing::TemporaryDirectory folder;
    std::optional<ChildProgram> program;
};

// A session bus of the test's own (a dbus-daemon on a socket in `folder`), ended with the test:
// the names the app owns on it are the test's alone.
class PrivateSessionBus {
public:
    explicit PrivateSessionBus(const fs::path& folder) : socket_(folder / "bus")
    {
        const std::string address = "--address=" + address_();
        daemon_ = fork();
        if (daemon_ == 0) {
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", address.c_str(), nullptr);
            _exit(127);
        }
        listening_ = daemon_ > 0 && pollUntil(5s, [&] { return fs::exists(socket_); });
    }
    ~PrivateSessionBus() { end(); }

    bool isListening() const { return listening_; }
    std::string address() const { return address_(); }
    // The environment with its session bus replaced by this one.
    std::vector<std::string> environment(std::vector<std::string> environment) const
    {
        for (std::string& entry : environment) {
            if (entry.starts_with("DBUS_SESSION_BUS_ADDRESS=")) {
                entry = "DBUS_SESSION_BUS_ADDRESS=" + address();
            }
        }
        return environment;
    }
    void end()
    {
        if (daemon_ > 0) {
            kill(daemon_, SIGTERM);
            waitpid(daemon_, nullptr, 0);
            daemon_ = -1;
        }
    }

private:
    std::string address_() const { return "unix:path=" + socket_.string(); }

    fs::path socket_;
    pid_t daemon_ = -1;
    bool listening_ = false;
};

// Runs a command to its end and returns its exit status; none when it could not run or was killed.
std::optional<int> exitStatusOf(const std::vector<std::string>& command)
{
    std::vector<char*> argv;
    for (const std::string& argument : command) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int nothing = open("/dev/null", O_RDWR);
        dup2(nothing, STDOUT_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return std::nullopt;
    }
    return WEXITSTATUS(status);
}

// The children of `parent` that run `program` (compared by its first 15 bytes, as the kernel keeps it).
std::vector<pid_t> childrenRunning(pid_t parent, const std::string& program)
{
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        // "pid (comm) state ppid ...": the command may hold spaces, so read from its closing parenthesis.
        const std::string stat = contents(entry.path() / "stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) {
            continue;
        }
        const std::string command = stat.substr(open + 1, close - open - 1);
        const pid_t ppid = static_cast<pid_t>(std::atol(stat.c_str() + stat.find(' ', close + 3) + 1));
        if (ppid == parent && command == program.substr(0, 15)) {
            found.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return found;
}

bool processIsGone(pid_t pid)
{
    const std::string stat = contents(fs::path("/proc") / std::to_string(pid) / "stat");
    const auto close = stat.rfind(')');
    return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
}

// The ordinary Quit path in the log after `from`: sealed, settled and checkpointed in phase order,
// then closed, and only then ended.
void expectTerminationStepsInOrder(const std::string& log, std::size_t from = 0)
{
    for (const std::string line : {"application_termination_admission_sealed",
             "application_termination_phase_completed phase=settleCapture",
             "application_termination_phase_completed phase=settleImports",
             "application_termination_phase_completed phase=drainBackgroundWork",
             "application_termination_phase_completed phase=drainDatabaseSearch",
             "application_termination_phase_completed phase=checkpointDatabase",
             "application_termination_phase_completed phase=closeServices",
             "application_termination_phase_completed phase=shutdownTranscription",
             "application_termination_phase_completed phase=finalize", "application_terminating"}) {
        const std::size_t found = log.find("[tandrel] " + line + "\n", from);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "; standard error:\n" << log;
        from = found + line.size();
    }
}

// Sends the termination request and expects the program to end by itself, successfully.
void expectCleanQuitOnTerminationRequest(ChildProgram& program, const std::function<std::string()>& standardError)
{
    ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
    ASSERT_TRUE(pollUntil(5s, [&] { return program.status().has_value(); })) << "still running; standard error:\n"
                                                                               << standardError();
    ASSERT_TRUE(WIFEXITED(*program.status())) << "ended by a signal; standard error:\n" << standardError();
    EXPECT_EQ(WEXITSTATUS(*program.status()), 0) << "standard error:\n" << standardError();
    // The signal takes the ordinary Quit path.
    const std::string log = standardError();
    const std::size_t requested = log.find("[tandrel] termination_requested\n");
    ASSERT_NE(requested, std::string::npos) << log;
    expectTerminationStepsInOrder(log, requested);
}

TEST(ApplicationProcessTest, AFirstStartCreatesThePrivateLibraryThenDocksInTheTrayAndQuitsOnRequest)
{
    if (std::getenv("DISPLAY") == nullptr) {
        TANDREL_MISSING_SERVICE("no X display: run through scripts/with-test-services (make test)");
    }
    XEmbedTrayHost tray;
    ASSERT_TRUE(tray.isRunning()) << "another client owns the tray selection of the test X server";
    FreshHomeLaunch launch;
    launch.start();
    ChildProgram& program = *launch.program;
    ASSERT_GT(program.pid(), 0);

    const bool docked = pollUntil(15s, [&] { return tray.receivedDockRequest() || program.status(); });
    if (program.status() && WIFEXITED(*program.status()) &&
        WEXITSTATUS(*program.status()) == ChildProgram::userNamespaceUnavailable) {
        TANDREL_MISSING_SERVICE("this machine allows no user namespace, so no process without an account can be made");
    }
    ASSERT_TRUE(docked) << "the tray item never asked to be docked; standard error:\n" << launch.standardError();
    const fs::path library = launch.libraryFolder() / "recorder.db";
    EXPECT_EQ(fs::status(library).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The tray item may dock before the completion line is written.
    EXPECT_TRUE(pollUntil(5s, [&] {
        return launch.standardError().find("[tandrel] database_startup_completed\n") != std::string::npos;
    })) << launch.standardError();

    // Meeting detection runs, with its attribution helper as a child of the app.
    std::vector<pid_t> helpers;
    EXPECT_TRUE(pollUntil(5s, [&] {
        helpers = childrenRunning(program.pid(), "velloro-sensor-attribution");
        return !helpers.empty() &&
               launch.standardError().find("sensor_attribution_stream_started\n") != std::string::npos;
    })) << "meeting detection never started its attribution helper; standard error:\n" << launch.standardError();

    // The quit stops detection and waits for the helper, so it still ends by itself and promptly.
    expectCleanQuitOnTerminationRequest(program, [&] { return launch.standardError(); });
    EXPECT_EQ(userVersionOf(library), 26);
    for (const pid_t helper : helpers) {
        EXPECT_TRUE(pollUntil(1s, [&] { return processIsGone(helper); })) << "the attribution helper outlived the app";
    }
}

TEST(ApplicationProcessTest, ALibraryOfANewerVersionShowsTheRecoveryWindowUntilRetryOpensAReplacedOne)
{
    if (std::getenv("DISPLAY") == nullptr) {
        TANDREL_MISSING_SERVICE("no X display: run through scripts/with-test-services (make test)");
    }
    XSession x;
    ASSERT_TRUE(x.isOpen());
    XEmbedTrayHost tray;
    ASSERT_TRUE(tray.isRunning()) << "another client owns the tray selection of the test X server";
    FreshHomeLaunch launch;
    fs::create_directories(launch.libraryFolder());
    fs::permissions(launch.folder / "data", fs::perms::owner_all);
    fs::permissions(launch.libraryFolder(), fs::perms::owner_all);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((launch.libraryFolder() / "recorder.db").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE marker(x); PRAGMA user_version = 27;", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    launch.start();
    ChildProgram& program = *launch.program;
    ASSERT_GT(program.pid(), 0);

    std::vector<xcb_window_t> windows;
    const bool shown = pollUntil(15s, [&] {
        windows = x.viewableWindowsOf(program.pid());
        return !windows.empty() || program.status();
    });
    if (program.status() && WIFEXITED(*program.status()) &&
        WEXITSTATUS(*program.status()) == ChildProgram::userNamespaceUnavailable) {
        TANDREL_MISSING_SERVICE("this machine allows no user namespace, so no process without an account can be made");
    }
    ASSERT_TRUE(shown) << "no window appeared; standard error:\n" << launch.standardError();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(x.title(windows.front()), "Velloro Library");
    QImage screenshot;
    EXPECT_TRUE(pollUntil(5s, [&] {
        screenshot = x.image(windows.front());
        return looksPainted(screenshot);
    })) << "the recovery window was never drawn";
    screenshot.save(QString::fromStdString((testing::screenshotFolder() / "recovery-newer-library.png").string()));
    EXPECT_NE(launch.standardError().find("[tandrel] database_startup_unavailable\n"), std::string::npos)
        << launch.standardError();
    EXPECT_FALSE(tray.receivedDockRequest()) << "no operational service starts on a library it cannot use";
    EXPECT_EQ(userVersionOf(launch.libraryFolder() / "recorder.db"), 27) << "the newer library is left as it was";

    // The user puts a good library in its place and chooses Retry (Return, the window's default).
    {
        DictationStore good(launch.folder / "good.db");
        good.prepareForUse();
    }
    fs::rename(launch.folder / "good.db", launch.libraryFolder() / "recorder.db");
    ASSERT_TRUE(pollUntil(5s, [&] { return x.inputFocus() == windows.front(); })) << "the recovery window never took the focus";
    const bool docked = pollUntil(10s, [&, lastPress = SteadyClock::time_point()]() mutable {
        if (tray.receivedDockRequest() || program.status()) {
            return true;
        }
        if (SteadyClock::now() - lastPress > 500ms) {
            x.pressAndRelease(XK_Return);
            lastPress = SteadyClock::now();
        }
        return false;
    });
    ASSERT_TRUE(docked) << "Retry did not open the replaced library; standard error:\n" << launch.standardError();
    EXPECT_TRUE(x.viewableWindowsOf(program.pid()).empty()) << "a successful Retry hides the recovery window";

    expectCleanQuitOnTerminationRequest(program, [&] { return launch.standardError(); });
}

// The attribution helper is the app's child only: an app that is killed outright takes it along.
TEST(ApplicationProcessTest, AnAppKilledOutrightLeavesNoAttributionHelperBehind)
{
    if (std::getenv("DISPLAY") == nullptr) {
        TANDREL_MISSING_SERVICE("no X display: run through scripts/with-test-services (make test)");
    }
    XEmbedTrayHost tray;
    ASSERT_TRUE(tray.isRunning()) << "another client owns the tray selection of the test X server";
    FreshHomeLaunch launch;
    launch.start();
    ChildProgram& program = *launch.program;
    ASSERT_GT(program.pid(), 0);
    std::vector<pid_t> helpers;
    const bool started = pollUntil(15s, [&] {
        helpers = childrenRunning(program.pid(), "velloro-sensor-attribution");
        return !helpers.empty() || program.status();
    });
    if (program.status() && WIFEXITED(*program.status()) &&
        WEXITSTATUS(*program.status()) == ChildProgram::userNamespaceUnavailable) {
        TANDREL_MISSING_SERVICE("this machine allows no user namespace, so no process without an account can be made");
    }
    ASSERT_TRUE(started) << "meeting detection never started its attribution helper; standard error:\n"
                         << launch.standardError();

    ASSERT_EQ(kill(program.pid(), SIGKILL), 0);
    ASSERT_TRUE(pollUntil(5s, [&] { return program.status().has_value(); }));
    for (const pid_t helper : helpers) {
        EXPECT_TRUE(pollUntil(2s, [&] { return processIsGone(helper); })) << "the attribution helper outlived the app";
    }
}

// A library that is no database at all: the recovery window says so, and the user can still quit
// with the window's Quit (Escape) or a termination request.
TEST(ApplicationProcessTest, ALibraryThatIsNoDatabaseShowsWhyInTheRecoveryWindowAndQuitStillEndsTheApp)
{
    if (std::getenv("DISPLAY") == nullptr) {
        TANDREL_MISSING_SERVICE("no X display: run through scripts/with-test-services (make test)");
    }
    XSession x;
    ASSERT_TRUE(x.isOpen());
    struct QuitCase {
        const char* name;
        std::function<void(pid_t, xcb_window_t)> quit;
    };
    const QuitCase cases[] = {
        {"a termination request", [](pid_t pid, xcb_window_t) { kill(pid, SIGTERM); }},
        {"the window's Quit", [&x](pid_t, xcb_window_t) { x.pressAndRelease(XK_Escape); }},
    };
    for (const QuitCase& c : cases) {
        SCOPED_TRACE(c.name);
        FreshHomeLaunch launch;
        fs::create_directories(launch.libraryFolder());
        fs::permissions(launch.folder / "data", fs::perms::owner_all);
        fs::permissions(launch.libraryFolder(), fs::perms::owner_all);
        std::ofstream(launch.libraryFolder() / "recorder.db") << "These are my meeting notes, not a database.\n";
        fs::permissions(launch.libraryFolder() / "recorder.db", fs::perms::owner_read | fs::perms::owner_write);
        launch.start();
        ChildProgram& program = *launch.program;
        ASSERT_GT(program.pid(), 0);

        std::vector<xcb_window_t> windows;
        const bool shown = pollUntil(15s, [&] {
            windows = x.viewableWindowsOf(program.pid());
            return !windows.empty() || program.status();
        });
        if (program.status() && WIFEXITED(*program.status()) &&
            WEXITSTATUS(*program.status()) == ChildProgram::userNamespaceUnavailable) {
            TANDREL_MISSING_SERVICE("this machine allows no user namespace, so no process without an account can be made");
        }
        ASSERT_TRUE(shown) << "no window appeared; standard error:\n" << launch.standardError();
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(x.title(windows.front()), "Velloro Library");
        ASSERT_TRUE(pollUntil(5s, [&] { return x.inputFocus() == windows.front(); }))
            << "the recovery window never took the focus";

        // A press can be lost on a busy server, so the request is repeated until the app has ended.
        const bool ended = pollUntil(10s, [&, lastRequest = SteadyClock::time_point()]() mutable {
            if (program.status()) {
                return true;
            }
            if (SteadyClock::now() - lastRequest > 1s) {
                c.quit(program.pid(), windows.front());
                lastRequest = SteadyClock::now();
            }
            return false;
        });
        ASSERT_TRUE(ended) << "the app did not end; standard error:\n" << launch.standardError();
        ASSERT_TRUE(WIFEXITED(*program.status())) << "ended by a signal; standard error:\n" << launch.standardError();
        EXPECT_EQ(WEXITSTATUS(*program.status()), 0) << launch.standardError();
        EXPECT_EQ(contents(launch.libraryFolder() / "recorder.db"), "These are my meeting notes, not a database.\n");
    }
}

// A second launch in the same session finds the app running and leaves: one tray item, one
// answer to the dictation key.
TEST(ApplicationProcessTest, ASecondLaunchLeavesTheRunningAppAloneAndExitsSuccessfully)
{
    if (std::getenv("DISPLAY") == nullptr) {
        TANDREL_MISSING_SERVICE("no X display: run through scripts/with-test-services (make test)");
    }
    XEmbedTrayHost tray;
    ASSERT_TRUE(tray.isRunning()) << "another client owns the tray selection of the test X server";
    FreshHomeLaunch launch;
    launch.start();
    ChildProgram& first = *launch.program;
    ASSERT_GT(first.pid(), 0);
    const bool docked = pollUntil(15s, [&] { return tray.receivedDockRequest() || first.status(); });
    if (first.status() && WIFEXITED(*first.status()) &&
        WEXITSTATUS(*first.status()) == ChildProgram::userNamespaceUnavailable) {
        TANDREL_MISSING_SERVICE("this machine allows no user namespace, so no process without an account can be made");
    }
    ASSERT_TRUE(docked) << "the tray item never asked to be docked; standard error:\n" << launch.standardError();

    ChildProgram second(TANDREL_APP_EXECUTABLE, launch.environment(), launch.folder / "second-stderr");
    ASSERT_GT(second.pid(), 0);
    const auto secondError = [&] { return contents(launch.folder / "second-stderr"); };
    ASSERT_TRUE(pollUntil(15s, [&] { return second.status().has_value(); }))
        << "the second launch keeps running beside the first; its standard error:\n" << secondError();
    ASSERT_TRUE(WIFEXITED(*second.status())) << secondError();
    EXPECT_EQ(WEXITSTATUS(*second.status()), 0) << secondError();
    EXPECT_NE(secondError().find("[tandrel] application_already_running\n"), std::string::npos) << secondError();
    EXPECT_EQ(secondError().find("[tandrel] launched"), std::string::npos) << secondError();
    EXPECT_FALSE(first.status().has_value()) << "the running app ended; standard error:\n" << launch.standardError();

    expectCleanQuitOnTerminationRequest(first, [&] { return launch.standardError(); });
}

// The app ends with its desktop session: when the session bus it started on goes away, it quits
// through the ordinary termination steps.
TEST(ApplicationProcessTest, TheAppQuitsThroughItsTerminationStepsWhenItsSessionBusGoesAway)
{
    if (std::getenv("DISPLAY") == nullptr) {
        TANDREL_MISSING_SERVICE("no X display: run through scripts/with-test-services (make test)");
    }
    XEmbedTrayHost tray;
    ASSERT_TRUE(tray.isRunning()) << "another client owns the tray selection of the test X server";
    FreshHomeLaunch launch;
    PrivateSessionBus bus(launch.folder.path());
    ASSERT_TRUE(bus.isListening()) << "the session bus never listened";
    ChildProgram program(TANDREL_APP_EXECUTABLE, bus.environment(launch.environment()), launch.folder / "stderr");
    ASSERT_GT(program.pid(), 0);
    const bool started = pollUntil(15s, [&] {
        return program.status() || launch.standardError().find("[tandrel] database_startup_completed\n") != std::string::npos;
    });
    if (program.status() && WIFEXITED(*program.status()) &&
        WEXITSTATUS(*program.status()) == ChildProgram::userNamespaceUnavailable) {
        TANDREL_MISSING_SERVICE("this machine allows no user namespace, so no process without an account can be made");
    }
    EXPECT_TRUE(started) << launch.standardError();

    bus.end();
    ASSERT_TRUE(pollUntil(10s, [&] { return program.status().has_value(); }))
        << "the app outlived its session bus; standard error:\n" << launch.standardError();
    ASSERT_TRUE(WIFEXITED(*program.status())) << "ended by a signal; standard error:\n" << launch.standardError();
    EXPECT_EQ(WEXITSTATUS(*program.status()), 0) << launch.standardError();
    const std::string log = launch.standardError();
    const std::size_t ended = log.find("[tandrel] session_bus_ended\n");
    ASSERT_NE(ended, std::string::npos) << log;
    EXPECT_NE(log.find("[tandrel] application_terminating\n", ended), std::string::npos) << log;
}

// The app on a session bus of the test's own, and its main window as a user reaches it: through
// the bus's Activate, as a desktop launcher calls it.
class MainWindowLaunch {
public:
    MainWindowLaunch() : bus(launch.folder.path()), environment(bus.environment(launch.environment())) {}

    // Starts the app and waits until its library is open; the test fails or is skipped otherwise
    // (ready() then says false).
    void start()
    {
        ASSERT_TRUE(bus.isListening()) << "the session bus never listened";
        program.emplace(TANDREL_APP_EXECUTABLE, environment, launch.folder / "stderr");
        const bool started = pollUntil(15s, [&] {
            return program->status() ||
                   launch.standardError().find("[tandrel] database_startup_completed\n") != std::string::npos;
        });
        if (program->status() && WIFEXITED(*program->status()) &&
            WEXITSTATUS(*program->status()) == ChildProgram::userNamespaceUnavailable) {
            TANDREL_MISSING_SERVICE("this machine allows no user namespace, so no process without an account can be made");
        }
        ASSERT_TRUE(started) << launch.standardError();
    }
    static bool ready() { return !::testing::Test::IsSkipped() && !::testing::Test::HasFailure(); }

    std::optional<int> activate() const
    {
        return exitStatusOf({"gdbus", "call", "--address", bus.address(), "--dest", "com.pavik.velloro.Dev",
                             "--object-path", "/com/pavik/velloro/Dev", "--method",
                             "org.freedesktop.Application.Activate", "{}"});
    }

    std::optional<xcb_window_t> mainWindow()
    {
        for (const xcb_window_t window : x.viewableWindowsOf(program->pid())) {
            if (x.title(window) == "Velloro") {
                return window;
            }
        }
        return std::nullopt;
    }

    // Activates the app and waits for its main window.
    std::optional<xcb_window_t> activateAndWait()
    {
        EXPECT_EQ(activate(), 0) << launch.standardError();
        std::optional<xcb_window_t> window;
        EXPECT_TRUE(pollUntil(15s, [&] { return (window = mainWindow()).has_value(); }))
            << "Activate showed no window; standard error:\n" << launch.standardError();
        return window;
    }

    QRgb pixelAt(xcb_window_t window, int px, int py)
    {
        const QImage image = x.image(window);
        return image.isNull() ? QRgb(0) : image.pixel(px, py) & 0xFFFFFFu;
    }

    // Whether anything but the white island is drawn in the rectangle.
    bool hasInk(xcb_window_t window, int left, int top, int width, int height)
    {
        const QImage image = x.image(window);
        for (int py = top; !image.isNull() && py < top + height; ++py) {
            for (int px = left; px < left + width; ++px) {
                if ((image.pixel(px, py) & 0xFFFFFFu) != 0xFFFFFFu) {
                    return true;
                }
            }
        }
        return false;
    }

    void screenshot(xcb_window_t window, const char* name)
    {
        EXPECT_TRUE(x.image(window).save(QString::fromStdString((testing::screenshotFolder() / name).string())));
    }

    XSession x;
    FreshHomeLaunch launch;
    PrivateSessionBus bus;
    std::vector<std::string> environment;
    std::optional<ChildProgram> program;
};

// Where the island shows and where the search field sits in the title band.
constexpr int islandX = 640;
constexpr int islandY = 500;
constexpr int searchFieldX = 500;
constexpr int searchFieldY = 27;

// The main window fits the screen, keeps what was typed while it is closed, and a second launch
// leaves after raising it.
TEST(ApplicationProcessTest, ActivateAndASecondLaunchShowTheOneMainWindowWhichKeepsItsSearch)
{
    if (std::getenv("DISPLAY") == nullptr) {
        TANDREL_MISSING_SERVICE("no X display: run through scripts/with-test-services (make test)");
    }
    MainWindowLaunch app;
    XSession& x = app.x;
    ASSERT_TRUE(x.isOpen());
    app.start();
    if (!MainWindowLaunch::ready()) {
        return;
    }
    EXPECT_TRUE(x.viewableWindowsOf(app.program->pid()).empty()) << "a tray application starts without a window";
    std::optional<xcb_window_t> window = app.activateAndWait();
    ASSERT_TRUE(window);
    EXPECT_EQ(x.size(*window), std::pair(1280, 800)) << "the largest size the 1280 by 800 test screen holds";
    EXPECT_EQ(x.minimumSize(*window), std::pair(900, 600));

    // Light palette, no portal: the island is white; the search field's fill is the deeper grey.
    ASSERT_TRUE(pollUntil(10s, [&] { return app.pixelAt(*window, islandX, islandY) == 0xFFFFFFu; }))
        << "the island was never drawn white";
    EXPECT_EQ(app.pixelAt(*window, searchFieldX, searchFieldY), 0xFFFFFFu) << "no search field before a search";
    ASSERT_TRUE(pollUntil(5s, [&] { return x.inputFocus() == *window; })) << "the window never took the focus";
    x.pressWithControl(XK_f);
    EXPECT_TRUE(pollUntil(5s, [&] { return app.pixelAt(*window, searchFieldX, searchFieldY) == 0xF7F7F7u; }))
        << "Ctrl+F showed no search field";
    x.type("team meeting");
    app.screenshot(*window, "main-window-search.png");

    // Closing only hides the window; the next Activate brings it back as it was (the toolkit maps
    // the kept window anew, under a new X window).
    x.requestClose(*window);
    ASSERT_TRUE(pollUntil(5s, [&] { return !app.mainWindow(); })) << "the window did not close";
    window = app.activateAndWait();
    ASSERT_TRUE(window) << "Activate did not bring the window back";
    EXPECT_TRUE(pollUntil(5s, [&] { return app.pixelAt(*window, searchFieldX, searchFieldY) == 0xF7F7F7u; }))
        << "the search was not kept";

    // A second launch raises it and leaves.
    const fs::path secondErrors = app.launch.folder / "stderr-second";
    ChildProgram second(TANDREL_APP_EXECUTABLE, app.environment, secondErrors);
    ASSERT_TRUE(pollUntil(15s, [&] { return second.status().has_value(); })) << contents(secondErrors);
    ASSERT_TRUE(WIFEXITED(*second.status()));
    EXPECT_EQ(WEXITSTATUS(*second.status()), 0);
    EXPECT_NE(contents(secondErrors).find("[tandrel] application_already_running_activated\n"), std::string::npos)
        << contents(secondErrors);
    EXPECT_EQ(app.mainWindow(), window) << "still the one window";
    app.screenshot(*window, "main-window.png");

    // Escape ends the search and hides the field.
    ASSERT_TRUE(pollUntil(5s, [&] { return x.inputFocus() == *window; }));
    x.pressAndRelease(XK_Escape);
    EXPECT_TRUE(pollUntil(5s, [&] { return app.pixelAt(*window, searchFieldX, searchFieldY) == 0xFFFFFFu; }))
        << "Escape left the field shown";

    expectCleanQuitOnTerminationRequest(*app.program, [&] { return app.launch.standardError(); });
}

// The desktop's settings portal says dark: the island takes the dark palette.
TEST(ApplicationProcessTest, TheMainWindowTakesTheDesktopsDarkScheme)
{
    if (std::getenv("DISPLAY") == nullptr) {
        TANDREL_MISSING_SERVICE("no X display: run through scripts/with-test-services (make test)");
    }
    MainWindowLaunch app;
    ASSERT_TRUE(app.x.isOpen());
    platform::SettingsPortalStandIn portal(1);
    {
        const testing::ScopedEnvironmentVariable address("DBUS_SESSION_BUS_ADDRESS", app.bus.address());
        ASSERT_TRUE(portal.start()) << "the portal stand-in could not serve on the test's bus";
    }
    app.start();
    if (!MainWindowLaunch::ready()) {
        return;
    }
    const std::optional<xcb_window_t> window = app.activateAndWait();
    ASSERT_TRUE(window);
    EXPECT_TRUE(pollUntil(10s, [&] { return app.pixelAt(*window, islandX, islandY) == 0x1E1E21u; }))
        << "the island is " << std::hex << app.pixelAt(*window, islandX, islandY);
    app.screenshot(*window, "main-window-dark.png");
    expectCleanQuitOnTerminationRequest(*app.program, [&] { return app.launch.standardError(); });
}

// The title band's search over a library with a meeting and a dictation: Down and Return open
// the first result, a meeting, whose back button appears; Ctrl+[ steps back to the meetings home.
TEST(ApplicationProcessTest, TheTitleBarSearchOpensTheFirstResultAndCtrlBracketStepsBack)
{
    if (std::getenv("DISPLAY") == nullptr) {
        TANDREL_MISSING_SERVICE("no X display: run through scripts/with-test-services (make test)");
    }
    MainWindowLaunch app;
    XSession& x = app.x;
    ASSERT_TRUE(x.isOpen());
    {
        fs::create_directories(app.launch.libraryFolder());
        fs::permissions(app.launch.folder / "data", fs::perms::owner_all);
        fs::permissions(app.launch.libraryFolder(), fs::perms::owner_all);
        DictationStore library(app.launch.libraryFolder() / "recorder.db");
        library.prepareForUse();
        MeetingWriteValues meeting{};
        meeting.title = "Weekly team meeting";
        meeting.startTime = dateFromSecondsSince1970(1'800'000'000);
        meeting.endTime = dateFromSecondsSince1970(1'800'001'800);
        meeting.rawTranscript = "We went through the team meeting agenda.";
        library.insertMeeting(meeting, MeetingSource::meeting, MeetingMediaDeletionSnapshot::empty());
        library.insertDictation("Notes from the team meeting", 3, "", "dictation", meeting.startTime, meeting.endTime);
    }
    app.start();
    if (!MainWindowLaunch::ready()) {
        return;
    }
    const std::optional<xcb_window_t> window = app.activateAndWait();
    ASSERT_TRUE(window);
    ASSERT_TRUE(pollUntil(5s, [&] { return x.inputFocus() == *window; })) << "the window never took the focus";
    // Inside the back button's disc, beside its chevron.
    const auto backButtonShown = [&] { return app.pixelAt(*window, 95, 40) == 0xF7F7F7u; };
    EXPECT_FALSE(backButtonShown());
    x.pressWithControl(XK_f);
    ASSERT_TRUE(pollUntil(5s, [&] { return app.pixelAt(*window, searchFieldX, searchFieldY) == 0xF7F7F7u; }))
        << "Ctrl+F showed no search field";
    x.type("team meeting");
    // The first row's title line, below the title band in the centred 704-wide column.
    EXPECT_TRUE(pollUntil(10s, [&] { return app.hasInk(*window, 330, 70, 300, 30); })) << "no result rows appeared";
    app.screenshot(*window, "main-window-search-results.png");
    // The results arrive from a background search: the keys are pressed until a result opens.
    const bool opened = pollUntil(10s, [&, lastPress = SteadyClock::time_point()]() mutable {
        if (backButtonShown()) {
            return true;
        }
        if (SteadyClock::now() - lastPress > 500ms) {
            x.pressAndRelease(XK_Down);
            x.pressAndRelease(XK_Return);
            lastPress = SteadyClock::now();
        }
        return false;
    });
    ASSERT_TRUE(opened) << "Down and Return opened no result; standard error:\n" << app.launch.standardError();
    EXPECT_EQ(app.pixelAt(*window, searchFieldX, searchFieldY), 0xFFFFFFu) << "the open meeting hides the search field";
    app.screenshot(*window, "main-window-search-document.png");

    x.pressWithControl(XK_bracketleft);
    EXPECT_TRUE(pollUntil(5s, [&] { return !backButtonShown(); })) << "Ctrl+[ did not step back";
    EXPECT_EQ(app.pixelAt(*window, searchFieldX, searchFieldY), 0xFFFFFFu) << "back at the meetings home, no search";
    expectCleanQuitOnTerminationRequest(*app.program, [&] { return app.launch.standardError(); });
}

// The app ends with its X display: when the X server it shows on goes away, it quits through the
// ordinary termination steps and ends successfully, although Qt's X11 plugin would end it at once.
TEST(ApplicationProcessTest, TheAppQuitsThroughItsTerminationStepsWhenItsXDisplayGoesAway)
{
    if (std::getenv("DISPLAY") == nullptr) {
        TANDREL_MISSING_SERVICE("no X display: run through scripts/with-test-services (make test)");
    }
    FreshHomeLaunch launch;
    const fs::path displayNumber = launch.folder / "display";
    const pid_t server = fork();
    if (server == 0) {
        const int file = open(displayNumber.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, 3);
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "800x600x24", nullptr);
        _exit(127);
    }
    ASSERT_GT(server, 0);
    const auto endServer = [server] {
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
    };
    if (!pollUntil(10s, [&] { return contents(displayNumber).find('\n') != std::string::npos; })) {
        endServer();
        TANDREL_MISSING_SERVICE("no Xvfb of this test's own could be started");
    }
    std::vector<std::string> environment = launch.environment();
    for (std::string& entry : environment) {
        if (entry.starts_with("DISPLAY=")) {
            entry = "DISPLAY=:" + contents(displayNumber).substr(0, contents(displayNumber).find('\n'));
        }
    }
    ChildProgram program(TANDREL_APP_EXECUTABLE, environment, launch.folder / "stderr");
    ASSERT_GT(program.pid(), 0);
    // Started and settled: its first meeting-detection pass ran.
    const bool started = pollUntil(15s, [&] {
        return program.status() || launch.standardError().find("[meeting-detection] evaluation trigger=startup") != std::string::npos;
    });
    if (program.status() && WIFEXITED(*program.status()) &&
        WEXITSTATUS(*program.status()) == ChildProgram::userNamespaceUnavailable) {
        endServer();
        TANDREL_MISSING_SERVICE("this machine allows no user namespace, so no process without an account can be made");
    }
    EXPECT_TRUE(started) << launch.standardError();

    endServer();
    ASSERT_TRUE(pollUntil(30s, [&] { return program.status().has_value(); }))
        << "the app outlived its X display; standard error:\n" << launch.standardError();
    ASSERT_TRUE(WIFEXITED(*program.status())) << "ended by a signal; standard error:\n" << launch.standardError();
    EXPECT_EQ(WEXITSTATUS(*program.status()), 0) << launch.standardError();
    const std::string log = launch.standardError();
    const std::size_t lost = log.find("[tandrel] display_connection_lost\n");
    ASSERT_NE(lost, std::string::npos) << log;
    expectTerminationStepsInOrder(log, lost);
}

// The home lists the previous meetings; the rail's Meetings opens the library beside the open
// meeting; the divider dragged to 100 points stops at the sidebar's 280, and that width survives
// going home and back; a row's Delete asks first, Cancel keeps the meeting and Delete removes it.
TEST(ApplicationProcessTest, TheMeetingLibraryKeepsItsDraggedSidebarWidthAndAsksBeforeDeleting)
{
    if (std::getenv("DISPLAY") == nullptr) {
        TANDREL_MISSING_SERVICE("no X display: run through scripts/with-test-services (make test)");
    }
    MainWindowLaunch app;
    XSession& x = app.x;
    ASSERT_TRUE(x.isOpen());
    {
        fs::create_directories(app.launch.libraryFolder());
        fs::permissions(app.launch.folder / "data", fs::perms::owner_all);
        fs::permissions(app.launch.libraryFolder(), fs::perms::owner_all);
        DictationStore library(app.launch.libraryFolder() / "recorder.db");
        library.prepareForUse();
        const Date now = currentSystemDate();
        for (const auto& [title, hoursAgo] : {std::pair("Weekly sync", 1), std::pair("Retro", 24), std::pair("Kick-off", 240)}) {
            MeetingWriteValues meeting{};
            meeting.title = title;
            meeting.startTime = now - std::chrono::hours(hoursAgo);
            meeting.endTime = meeting.startTime + std::chrono::minutes(30);
            library.insertMeeting(meeting, MeetingSource::meeting, MeetingMediaDeletionSnapshot::empty());
        }
    }
    app.start();
    if (!MainWindowLaunch::ready()) {
        return;
    }
    const std::optional<xcb_window_t> window = app.activateAndWait();
    ASSERT_TRUE(window);
    ASSERT_TRUE(pollUntil(10s, [&] { return app.pixelAt(*window, islandX, islandY) == 0xFFFFFFu; }));
    const std::string id = std::to_string(*window);
    const auto pointer = [&](std::vector<std::string> steps) {
        std::vector<std::string> command{"xdotool"};
        command.insert(command.end(), steps.begin(), steps.end());
        return exitStatusOf(command);
    };
    // The divider is a one-point line of grey 240 at the sidebar's trailing edge, right of the island's start.
    const auto dividerAt = [&](int sidebarWidth) { return app.pixelAt(*window, 80 + sidebarWidth, 500) == 0xF0F0F0u; };
    // The home lists the previous meetings under the Coming Up card, in the centred column.
    EXPECT_TRUE(pollUntil(10s, [&] { return app.hasInk(*window, 330, 300, 600, 300); })) << "the home listed no meetings";
    app.screenshot(*window, "meetings-home.png");
    ASSERT_EQ(pointer({"mousemove", "--window", id, "40", "124", "click", "1"}), 0);
    ASSERT_TRUE(pollUntil(10s, [&] { return dividerAt(360); })) << "the rail's Meetings showed no sidebar of 360 points";
    EXPECT_TRUE(pollUntil(10s, [&] { return app.hasInk(*window, 96, 160, 200, 20); })) << "no row under the first day";
    app.screenshot(*window, "meetings-library.png");

    ASSERT_EQ(pointer({"mousemove", "--window", id, "440", "500", "mousedown", "1", "mousemove", "--window", id, "300", "500",
                       "mousemove", "--window", id, "180", "500", "mousemove", "--window", id, "100", "500", "mouseup", "1"}),
              0);
    ASSERT_TRUE(pollUntil(10s, [&] { return dividerAt(280); })) << "the divider did not stop at 280";
    app.screenshot(*window, "meetings-library-narrow.png");

    ASSERT_EQ(pointer({"mousemove", "--window", id, "40", "76", "click", "1"}), 0);
    ASSERT_TRUE(pollUntil(10s, [&] { return !dividerAt(280); })) << "Home did not leave the library";
    ASSERT_EQ(pointer({"mousemove", "--window", id, "40", "124", "click", "1"}), 0);
    EXPECT_TRUE(pollUntil(10s, [&] { return dividerAt(280); })) << "the width did not survive going home and back";

    // A row's Delete asks first: Cancel (the focused answer) keeps the meeting, Delete removes it.
    const auto stored = [&](const std::string& title) {
        DictationStore library(app.launch.libraryFolder() / "recorder.db");
        for (const MeetingRecord& meeting : library.recentMeetings()) {
            if (meeting.title == title) {
                return true;
            }
        }
        return false;
    };
    const auto askToDelete = [&] {
        // The first row, "Weekly sync", under the first day's title; the menu opens at the pointer
        // with Delete, its last item, 68 points down.
        EXPECT_EQ(pointer({"mousemove", "--window", id, "200", "180", "click", "3"}), 0);
        EXPECT_TRUE(pollUntil(5s, [&] { return app.hasInk(*window, 396, 200, 6, 40); })) << "no row menu opened";
        EXPECT_EQ(pointer({"mousemove", "--window", id, "226", "248", "click", "1"}), 0);
    };
    // The modal question dims the window behind it.
    const auto asking = [&] { return app.pixelAt(*window, islandX, islandY) != 0xFFFFFFu; };
    askToDelete();
    ASSERT_TRUE(pollUntil(5s, asking)) << "Delete asked nothing";
    app.screenshot(*window, "meetings-delete-confirmation.png");
    ASSERT_EQ(pointer({"key", "space"}), 0);
    ASSERT_TRUE(pollUntil(5s, [&] { return !asking(); })) << "Cancel left the question open";
    EXPECT_TRUE(stored("Weekly sync")) << "Cancel deleted the meeting";
    askToDelete();
    ASSERT_TRUE(pollUntil(5s, asking)) << "Delete asked nothing";
    ASSERT_EQ(pointer({"key", "shift+Tab", "space"}), 0);
    EXPECT_TRUE(pollUntil(10s, [&] { return !stored("Weekly sync"); })) << "Delete kept the meeting";
    EXPECT_TRUE(stored("Retro"));
    app.screenshot(*window, "meetings-library-after-delete.png");
    expectCleanQuitOnTerminationRequest(*app.program, [&] { return app.launch.standardError(); });
}

// The settings tab as a user reaches it: the rail's Settings button shows the General page,
// whose "Launch at login" switch writes the autostart entry and whose icon tile is stored.
TEST(ApplicationProcessTest, TheSettingsTabsGeneralPageWritesTheSettingsFile)
{
    if (std::getenv("DISPLAY") == nullptr) {
        TANDREL_MISSING_SERVICE("no X display: run through scripts/with-test-services (make test)");
    }
    MainWindowLaunch app;
    XSession& x = app.x;
    ASSERT_TRUE(x.isOpen());
    app.start();
    if (!MainWindowLaunch::ready()) {
        return;
    }
    const std::optional<xcb_window_t> window = app.activateAndWait();
    ASSERT_TRUE(window);
    ASSERT_TRUE(pollUntil(10s, [&] { return app.pixelAt(*window, islandX, islandY) == 0xFFFFFFu; }));

    // The switch of the page's first row, at the column's trailing end; the first icon tile.
    constexpr int launchSwitchX = 1072;
    constexpr int launchSwitchY = 156;
    constexpr int firstIconX = 800;
    constexpr int firstIconY = 683;
    constexpr int themeMenuX = 1040;
    constexpr int themeMenuY = 612;
    const fs::path settingsFile = app.launch.libraryFolder() / "config.json";
    const fs::path autostart = app.launch.folder / "config" / "autostart";
    const auto autostartEntries = [&] {
        std::vector<fs::path> entries;
        std::error_code absent;
        for (const auto& entry : fs::directory_iterator(autostart, absent)) {
            entries.push_back(entry.path());
        }
        return entries;
    };
    // The rail's Settings button, the last of its bottom group.
    x.click(*window, 40, 764);
    const bool shown = pollUntil(10s, [&] { return app.pixelAt(*window, launchSwitchX, launchSwitchY) != 0xFFFFFFu; });
    app.screenshot(*window, "settings-opened.png");
    ASSERT_TRUE(shown) << "the General page never showed; standard error:\n" << app.launch.standardError();

    x.click(*window, launchSwitchX, launchSwitchY);
    EXPECT_TRUE(pollUntil(5s, [&] {
        return contents(settingsFile).find("\"launch_at_login\" : true") != std::string::npos && autostartEntries().size() == 1;
    })) << contents(settingsFile);
    if (const std::vector<fs::path> entries = autostartEntries(); entries.size() == 1) {
        EXPECT_NE(contents(entries.front()).find(TANDREL_APP_EXECUTABLE), std::string::npos)
            << "the entry names the running program:\n" << contents(entries.front());
    }

    x.click(*window, firstIconX, firstIconY);
    EXPECT_TRUE(pollUntil(5s, [&] {
        return contents(settingsFile).find("\"app_icon\" : \"2a-lavender-yellow\"") != std::string::npos;
    })) << contents(settingsFile);
    app.screenshot(*window, "settings-general.png");

    // The Theme menu opens under its label (its frame's trailing edge shows); its second item is Light.
    x.click(*window, themeMenuX, themeMenuY);
    ASSERT_TRUE(pollUntil(5s, [&] { return app.pixelAt(*window, 1199, 650) != 0xFFFFFFu; })) << "the Theme menu never opened";
    app.screenshot(*window, "settings-theme-menu.png");
    x.click(*window, 1030, 665);
    EXPECT_TRUE(pollUntil(5s, [&] {
        const std::string text = contents(settingsFile);
        return text.find("\"appearance_preference\" : \"light\"") != std::string::npos &&
               text.find("\"dark_mode\" : false") != std::string::npos;
    })) << contents(settingsFile);

    x.click(*window, launchSwitchX, launchSwitchY);
    EXPECT_TRUE(pollUntil(5s, [&] {
        return contents(settingsFile).find("\"launch_at_login\" : false") != std::string::npos && autostartEntries().empty();
    })) << contents(settingsFile);
    expectCleanQuitOnTerminationRequest(*app.program, [&] { return app.launch.standardError(); });
}

// The Shortcuts page in the running app: Right Super becomes Push to Talk, a typed threshold is
// kept within its range and Super+Shift+K becomes the meeting shortcut and switches it on.
TEST(ApplicationProcessTest, TheSettingsShortcutsPageCapturesKeysFromTheWindow)
{
    if (std::getenv("DISPLAY") == nullptr) {
        TANDREL_MISSING_SERVICE("no X display: run through scripts/with-test-services (make test)");
    }
    MainWindowLaunch app;
    XSession& x = app.x;
    ASSERT_TRUE(x.isOpen());
    app.start();
    if (!MainWindowLaunch::ready()) {
        return;
    }
    const std::optional<xcb_window_t> window = app.activateAndWait();
    ASSERT_TRUE(window);
    ASSERT_TRUE(pollUntil(10s, [&] { return app.pixelAt(*window, islandX, islandY) == 0xFFFFFFu; }));
    ASSERT_TRUE(pollUntil(5s, [&] { return x.inputFocus() == *window; })) << "the window never took the focus";
    const fs::path settingsFile = app.launch.libraryFolder() / "config.json";
    const auto stored = [&](const std::string& text) {
        return pollUntil(5s, [&] { return contents(settingsFile).find(text) != std::string::npos; });
    };
    // The rail's Settings button, then the sidebar's Shortcuts row.
    x.click(*window, 40, 764);
    ASSERT_TRUE(pollUntil(10s, [&] { return app.hasInk(*window, 1060, 150, 10, 12); })) << "no General page";
    x.click(*window, 150, 333);
    // The capture buttons end the rows at the column's trailing edge; the threshold field precedes.
    constexpr int captureX = 1040;
    constexpr int pushToTalkY = 156;
    constexpr int meetingRecordingY = 284;
    constexpr int thresholdX = 925;
    // The meeting row's empty place where the threshold field shows once it is on.
    ASSERT_TRUE(pollUntil(10s, [&] { return !app.hasInk(*window, 900, meetingRecordingY - 6, 60, 12); }))
        << "the Shortcuts page never showed";

    x.click(*window, captureX, pushToTalkY);
    x.pressAndRelease(XK_Super_R);
    EXPECT_TRUE(stored("\"dictation_hotkey\" : {\n    \"keyCode\" : 54,\n    \"label\" : \"Right Cmd\"")) << contents(settingsFile);

    // The row is drawn anew with the new key's name: the typing is repeated until the field took it.
    const bool thresholdStored = pollUntil(10s, [&, lastTyped = SteadyClock::time_point()]() mutable {
        if (contents(settingsFile).find("\"hotkey_trigger_threshold_ms\" : 50") != std::string::npos) {
            return true;
        }
        if (SteadyClock::now() - lastTyped > 500ms) {
            x.click(*window, thresholdX, pushToTalkY);
            x.pressWithControl(XK_a);
            x.type("10");
            x.pressAndRelease(XK_Return);
            lastTyped = SteadyClock::now();
        }
        return false;
    });
    EXPECT_TRUE(thresholdStored) << contents(settingsFile);

    x.click(*window, captureX, meetingRecordingY);
    x.pressWithModifiers({XK_Super_L, XK_Shift_L}, XK_k);
    EXPECT_TRUE(stored("\"enable_meeting_recording_hotkey\" : true")) << contents(settingsFile);
    EXPECT_NE(contents(settingsFile).find("\"label\" : \"⌘⇧K\""), std::string::npos) << contents(settingsFile);
    app.screenshot(*window, "settings-shortcuts.png");
    expectCleanQuitOnTerminationRequest(*app.program, [&] { return app.launch.standardError(); });
}

}  // namespace
}  // namespace tandrel
