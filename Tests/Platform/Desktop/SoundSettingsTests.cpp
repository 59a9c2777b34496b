// Which program opens the sound settings: the current desktop's panel first, then a neutral
// volume control, each only when installed on the search path.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Platform/Desktop/SoundSettings.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"
#include "TandrelCore/Support/TestFiles.hpp"

namespace tandrel::platform {
namespace {

class SoundSettingsTest : public ::testing::Test {
protected:
    void install(const std::string& program, mode_t mode = 0700)
    {
        testing::writeTextFile(directory_.path() / program, "#!/bin/sh\n");
        ::chmod((directory_.path() / program).c_str(), mode);
    }
    std::optional<std::string> found(const std::string& desktops)
    {
        const auto settings = findSoundSettings(desktops, "/nonexistent::" + directory_.path().string());
        if (!settings) return std::nullopt;
        std::string line = settings->program.filename().string();
        for (const auto& argument : settings->arguments) line += " " + argument;
        return line;
    }

    testing::TemporaryDirectory directory_;
};

TEST_F(SoundSettingsTest, TheDesktopsOwnPanelComesFirstThenAVolumeControl)
{
    EXPECT_FALSE(found("GNOME")) << "nothing installed";
    install("pavucontrol-qt", 0600);
    EXPECT_FALSE(found("GNOME")) << "not executable";

    install("pavucontrol");
    install("gnome-control-center");
    install("systemsettings");
    struct Case {
        const char* desktops;
        const char* expected;
    };
    for (const Case& c : {Case{"ubuntu:GNOME", "gnome-control-center sound"}, Case{"KDE", "systemsettings kcm_pulseaudio"},
                          Case{"XFCE", "pavucontrol"}, Case{"", "pavucontrol"}}) {
        SCOPED_TRACE(c.desktops);
        EXPECT_EQ(found(c.desktops), c.expected);
    }
}

}  // namespace
}  // namespace tandrel::platform
