#include <gtest/gtest.h>

#include "Platform/XDG/DesktopEntryExec.hpp"

namespace tandrel::platform {
namespace {

TEST(DesktopEntryExec, QuotesThePathAsOneArgument) {
    struct Case {
        const char* path;
        const char* value;  // as written in the file
    };
    const Case cases[] = {
        {"/usr/bin/velloro", R"v("/usr/bin/velloro")v"},
        {"/opt/My Apps/velloro", R"v("/opt/My Apps/velloro")v"},
        {"/opt/a\"b/velloro", R"v("/opt/a\\"b/velloro")v"},
        {"/opt/$HOME/`x`", R"v("/opt/\\$HOME/\\`x\\`")v"},
        {"/opt/back\\slash", R"v("/opt/back\\\\slash")v"},
        {"/opt/100%/velloro %f", R"v("/opt/100%%/velloro %%f")v"},
        {"/opt/it's;&|<>~*?#()", R"v("/opt/it's;&|<>~*?#()")v"},
        {"/opt/Velloro ✓/velloro", R"v("/opt/Velloro ✓/velloro")v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(desktopEntryExecValue(c.path), c.value);
    }
}

TEST(DesktopEntryExec, RefusesAPathWithAControlCharacter) {
    for (const char* path : {"/opt/a\nExec=/bin/evil", "/opt/tab\there", "/opt/cr\r", "/opt/esc\x1b", "/opt/del\x7f"}) {
        SCOPED_TRACE(path);
        try {
            desktopEntryExecValue(path);
            ADD_FAILURE() << "accepted";
        } catch (const DesktopEntryError& error) {
            const std::string message = error.description();
            EXPECT_NE(message.find("control character"), std::string::npos) << message;
            EXPECT_EQ(message.find_first_of("\n\t\r\x1b\x7f"), std::string::npos) << "the message is one printable line";
        }
    }
}

}  // namespace
}  // namespace tandrel::platform
