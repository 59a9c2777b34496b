// Showing a file in the desktop's file manager over the private session bus of
// scripts/with-test-services, answered by a stand-in file manager of the test's own; without one,
// the folder goes to xdg-open.
#include <gtest/gtest.h>

#include <systemd/sd-bus.h>
#include <sys/stat.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Desktop/FileManager.hpp"
#include "Platform/Support/SessionBusServiceStandIn.hpp"
#include "Platform/System/ProcessEnvironment.hpp"
#include "TandrelCore/Support/RequiredService.hpp"
#include "TandrelCore/Support/ScopedEnvironmentVariable.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"
#include "TandrelCore/Support/TestFiles.hpp"

namespace tandrel::platform {
namespace {

// Records the URIs of each ShowItems call.
class FileManagerStandIn {
public:
    bool start()
    {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("ShowItems", "ass", "", &FileManagerStandIn::onShowItems, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END,
        };
        return service_.start(fileManagerService, fileManagerPath, fileManagerService, vtable, this);
    }

    std::vector<std::vector<std::string>> shown()
    {
        std::lock_guard guard(lock_);
        return shown_;
    }

private:
    static int onShowItems(sd_bus_message* message, void* data, sd_bus_error*)
    {
        auto* self = static_cast<FileManagerStandIn*>(data);
        char** uris = nullptr;
        const char* startupID = nullptr;
        int result = sd_bus_message_read_strv(message, &uris);
        if (result >= 0) {
            result = sd_bus_message_read(message, "s", &startupID);
        }
        if (result < 0) {
            return result;
        }
        std::vector<std::string> received;
        for (char** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
            received.emplace_back(*uri);
            free(*uri);
        }
        free(uris);
        {
            std::lock_guard guard(self->lock_);
            self->shown_.push_back(std::move(received));
        }
        return sd_bus_reply_method_return(message, "");
    }

    std::mutex lock_;
    std::vector<std::vector<std::string>> shown_;
    SessionBusServiceStandIn service_;
};

TEST(FileManager, FileURIsEscapeEverythingButUnreservedCharacters)
{
    EXPECT_EQ(fileURI("/home/ana/Meeting Recordings/Q3 review #2 (ça va).m4a"),
              "file:///home/ana/Meeting%20Recordings/Q3%20review%20%232%20%28%C3%A7a%20va%29.m4a");
    EXPECT_EQ(fileURI("/tmp/a-b_c.d~e"), "file:///tmp/a-b_c.d~e");
}

TEST(FileManager, ShowsTheFileInTheFileManagerElseOpensItsFolder)
{
    sd_bus* probe = nullptr;
    if (sd_bus_open_user(&probe) < 0) {
        TANDREL_MISSING_SERVICE("needs a session bus: run the tests through scripts/with-test-services");
    }
    sd_bus_flush_close_unref(probe);

    testing::TemporaryDirectory directory;
    const auto folder = directory.path() / "meeting recordings";
    std::filesystem::create_directory(folder);
    const auto recording = folder / "Planning.m4a";
    testing::writeTextFile(recording, "audio");

    // No file manager on the bus: a stand-in xdg-open, found on PATH, receives the folder.
    const auto bin = directory.path() / "bin";
    std::filesystem::create_directory(bin);
    const auto opened = directory.path() / "opened.txt";
    testing::writeTextFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" > '" + opened.string() + ".part'\nmv '" +
                                                 opened.string() + ".part' '" + opened.string() + "'\n");
    ::chmod((bin / "xdg-open").c_str(), 0700);
    const testing::ScopedEnvironmentVariable path("PATH", bin.string() + ":" + environmentValue("PATH").value_or("/usr/bin:/bin"));
    revealInFileManager(recording);
    for (int waited = 0; waited < 500 && !std::filesystem::exists(opened); ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(testing::readTextFile(opened), folder.string() + "|");

    FileManagerStandIn fileManager;
    ASSERT_TRUE(fileManager.start());
    std::filesystem::remove(opened);
    revealInFileManager(recording);
    const auto shown = fileManager.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], std::vector<std::string>{fileURI(recording)});
    EXPECT_FALSE(std::filesystem::exists(opened)) << "xdg-open is not asked when the file manager answers";
}

}  // namespace
}  // namespace tandrel::platform
