#include <gtest/gtest.h>

#include "CorvKit/CorvServerAddress.hpp"
#include "CorvKit/CorvSidecarMode.hpp"

namespace tandrel {
namespace {

TEST(CorvServerAddress, TypedAddressesBecomeBaseURLsOrNone) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"", "http://127.0.0.1:7001"},
        {"   ", "http://127.0.0.1:7001"},
        {"127.0.0.1", "http://127.0.0.1:7001"},
        {"127.0.0.1:8080", "http://127.0.0.1:8080"},
        {" \n127.0.0.1:8080\t", "http://127.0.0.1:8080"},
        {"http://127.0.0.1", "http://127.0.0.1"},
        {"HTTPS://127.0.0.1:8443/api//", "https://127.0.0.1:8443/api"},
        {"kb.example:9000/", "http://kb.example:9000"},
        {"ftp://127.0.0.1:21", std::nullopt},
        {"http://", std::nullopt},
        {"http://user@127.0.0.1", std::nullopt},
        {"http://user:secret@127.0.0.1", std::nullopt},
        {"http://127.0.0.1/?", std::nullopt},
        {"http://127.0.0.1/?a=1", std::nullopt},
        {"http://127.0.0.1/#", std::nullopt},
    };
    for (const auto& [typed, expected] : cases) {
        EXPECT_EQ(CorvServerAddress::normalize(typed), expected) << '"' << typed << '"';
    }
}

TEST(CorvSidecarModePolicy, ABlankSettingRunsOurOwnServerAndAnyOtherAttachesOrIsRefused) {
    const CorvSidecarMode own{CorvSidecarMode::OwnSidecar{}};
    EXPECT_EQ(CorvSidecarModePolicy::mode(""), own);
    EXPECT_EQ(CorvSidecarModePolicy::mode(" \t\n "), own);
    EXPECT_EQ(CorvSidecarModePolicy::mode(" 127.0.0.1:9000\n"), (CorvSidecarMode{CorvSidecarMode::Attach{"http://127.0.0.1:9000"}}));
    EXPECT_EQ(CorvSidecarModePolicy::mode("ftp://127.0.0.1"), std::nullopt);
}

}  // namespace
}  // namespace tandrel
