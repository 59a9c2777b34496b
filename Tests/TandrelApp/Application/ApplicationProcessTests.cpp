// The built tray program, run as a child process on the test X server and handled as a user would.
#include <gtest/gtest.h>

#include <QImage>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ApplicationTestSupport.hpp"
#include "TandrelCore/Support/AccountlessUser.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"
#include "TandrelCore/Support/RequiredService.hpp"

// X11 last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Polls `done` until it holds or `bound` has passed (a guard against hanging, not a timing check).
bool pollUntil(std::chrono::milliseconds bound, const std::function<bool()>& done)
{
    const Clock::time_point deadline = Clock::now() + bound;
    while (!done()) {
        if (Clock::now() >= deadline) {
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
class XSession {
public:
    XSession() : display_(XOpenDisplay(nullptr))
    {
        // A window may vanish between listing and querying it; that is not fatal here.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~XSession()
    {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    bool isOpen() const { return display_ != nullptr; }

    // The mapped top-level windows that the process `pid` owns.
    std::vector<Window> viewableWindowsOf(pid_t pid)
    {
        std::vector<Window> result;
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count) == 0) {
            return result;
        }
        for (unsigned int index = 0; index < count; ++index) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display_, children[index], &attributes) != 0 &&
                attributes.map_state == IsViewable && cardinal(children[index], "_NET_WM_PID") == pid) {
                result.push_back(children[index]);
            }
        }
        XFree(children);
        return result;
    }

    std::string title(Window window) { return text(window, "_NET_WM_NAME"); }

    bool hasState(Window window, const char* state)
    {
        const Atom wanted = XInternAtom(display_, state, False);
        bool found = false;
        forEachAtom(window, "_NET_WM_STATE", [&](Atom atom) { found = found || atom == wanted; });
        return found;
    }

    Window inputFocus()
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        return focus;
    }

    void pressAndRelease(KeySym keysym)
    {
        const unsigned int code = XKeysymToKeycode(display_, keysym);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        XFlush(display_);
    }

    QImage image(Window window)
    {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display_, window, &attributes) == 0) {
            return {};
        }
        XImage* captured = XGetImage(display_, window, 0, 0, static_cast<unsigned int>(attributes.width),
                                     static_cast<unsigned int>(attributes.height), AllPlanes, ZPixmap);
        if (captured == nullptr) {
            return {};
        }
        QImage result(attributes.width, attributes.height, QImage::Format_RGB32);
        for (int y = 0; y < attributes.height; ++y) {
            for (int x = 0; x < attributes.width; ++x) {
                result.setPixel(x, y, static_cast<QRgb>(XGetPixel(captured, x, y)));
            }
        }
        XDestroyImage(captured);
        return result;
    }

private:
    std::optional<long> cardinal(Window window, const char* property)
    {
        std::optional<long> value;
        readProperty(window, property, XA_CARDINAL, [&](unsigned char* data, unsigned long items, int format) {
            if (items > 0 && format == 32) {
                value = *reinterpret_cast<long*>(data);
            }
        });
        return value;
    }

    std::string text(Window window, const char* property)
    {
        std::string value;
        readProperty(window, property, XInternAtom(display_, "UTF8_STRING", False),
                     [&](unsigned char* data, unsigned long items, int format) {
                         if (format == 8) {
                             value.assign(reinterpret_cast<char*>(data), items);
                         }
                     });
        return value;
    }

    void forEachAtom(Window window, const char* property, const std::function<void(Atom)>& visit)
    {
        readProperty(window, property, XA_ATOM, [&](unsigned char* data, unsigned long items, int format) {
            for (unsigned long index = 0; format == 32 && index < items; ++index) {
                visit(reinterpret_cast<Atom*>(data)[index]);
            }
        });
    }

    void readProperty(Window window, const char* property, Atom type,
                      const std::function<void(unsigned char*, unsigned long, int)>& use)
    {
        Atom actualType = 0;
        int format = 0;
        unsigned long items = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, property, False), 0, 1024, False, type,
                               &actualType, &format, &items, &remaining, &data) == Success &&
            data != nullptr) {
            if (actualType == type) {
                use(data, items, format);
            }
            XFree(data);
        }
    }

    Display* display_;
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

    std::vector<Window> windows;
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
    const Window alert = windows.front();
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
    const bool ended = pollUntil(10s, [&, lastPress = Clock::time_point()]() mutable {
        if (program.status()) {
            return true;
        }
        if (Clock::now() - lastPress > 500ms) {
            x.pressAndRelease(XK_Return);
            lastPress = Clock::now();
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

}  // namespace
}  // namespace tandrel
