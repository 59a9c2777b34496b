#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "FakeAccessibilityTree.hpp"
#include "TandrelApp/ActiveSpeaker/ActiveSpeakerAXProbe.hpp"

namespace tandrel {
namespace {

using platform::AccessibleState;
using platform::AccessibleText;
using testing::FakeAccessibilityTree;

constexpr std::int32_t zoomProcess = 4100;
const ActiveSpeakerAXProbe::FrontmostApplication zoom{"us.zoom.xos", zoomProcess};

const MeetingAppSpeakerAdapter& adapterNamed(const std::string& id) {
    for (const auto& adapter : MeetingAppSpeakerAdapterTable::defaultTable().adapters) {
        if (adapter.id == id) {
            return adapter;
        }
    }
    throw std::logic_error("no adapter " + id);
}

std::optional<std::string> sampleName(FakeAccessibilityTree& tree, const std::optional<ActiveSpeakerAXProbe::FrontmostApplication>& app = zoom) {
    return ActiveSpeakerAXProbe::sample(MeetingAppSpeakerAdapterTable::defaultTable(), &tree, app).name;
}

FakeAccessibilityTree zoomTree() {
    FakeAccessibilityTree tree;
    tree.applications[zoomProcess] = "/app";
    tree.add("/app", "/app/window").texts[AccessibleText::name] = "Zoom Meeting";
    return tree;
}

TEST(ActiveSpeakerAXProbe, CleansNamesOfSpeakingPhrasesAndPunctuation) {
    struct Case {
        const char* adapter;
        const char* raw;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"zoom", "Alice Smith is speaking", "Alice Smith"},
        {"zoom", "(Alice Smith) \u2013", "Alice Smith"},
        {"zoom", "Alice Smith, Active Speaker.", "Alice Smith"},
        // "is speaking" goes before "speaking" can leave a stray "is".
        {"teams", "Bob Jones IS SPEAKING", "Bob Jones"},
        {"zoom", "[Bob]:", "Bob"},
        {"zoom", "You", std::nullopt},
        {"zoom", "others is speaking", std::nullopt},
        {"zoom", "Speaker 2", std::nullopt},
        {"zoom", "is speaking", std::nullopt},
        {"zoom", "lower case name", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ActiveSpeakerAXProbe::cleanName(c.raw, adapterNamed(c.adapter)), c.expected) << c.raw;
    }
    const std::string longest = "A" + std::string(47, 'b');
    EXPECT_EQ(ActiveSpeakerAXProbe::cleanName(longest + " is speaking", adapterNamed("zoom")), longest);
    EXPECT_EQ(ActiveSpeakerAXProbe::cleanName(longest + "b", adapterNamed("zoom")), std::nullopt);
}

TEST(ActiveSpeakerAXProbe, ReadsTheNameOfTheFirstSpeakingElementWithAnAcceptableName) {
    auto tree = zoomTree();
    // A speaking tile whose only name is reserved is passed over; the walk goes on.
    auto& self = tree.add("/app/window", "/app/window/self");
    self.texts[AccessibleText::description] = "is speaking";
    self.texts[AccessibleText::name] = "You";
    auto& tile = tree.add("/app/window", "/app/window/tile");
    tile.texts[AccessibleText::description] = "Alice Smith is speaking";
    EXPECT_EQ(sampleName(tree), "Alice Smith");

    // No element marked speaking: nothing.
    auto quiet = zoomTree();
    quiet.add("/app/window", "/app/window/tile").texts[AccessibleText::name] = "Alice Smith";
    EXPECT_EQ(sampleName(quiet), std::nullopt);
}

TEST(ActiveSpeakerAXProbe, LooksForTheNameInTheFirstTwelveChildrenOfTheSpeakingElement) {
    for (const int position : {12, 13}) {
        auto tree = zoomTree();
        tree.add("/app/window", "/tile").texts[AccessibleText::roleName] = "active speaker panel";
        for (int index = 1; index <= position; ++index) {
            auto& child = tree.add("/tile", "/tile/" + std::to_string(index));
            if (index == position) {
                child.texts[AccessibleText::textContents] = "Carol White";
            }
        }
        const auto name = sampleName(tree);
        EXPECT_EQ(name, position == 12 ? std::optional<std::string>("Carol White") : std::nullopt) << position;
    }
}

TEST(ActiveSpeakerAXProbe, NeverLooksBelowLevelSixtyOrPastSixThousandElements) {
    // A chain: the speaking element at level 60 is found, at level 61 it is not.
    for (const int level : {60, 61}) {
        auto tree = zoomTree();
        std::string parent = "/app/window";  // level 1
        for (int depth = 2; depth <= level; ++depth) {
            const std::string child = "/n" + std::to_string(depth);
            tree.add(parent, child);
            parent = child;
        }
        tree.node(parent).texts[AccessibleText::description] = "Dana Grey is speaking";
        EXPECT_EQ(sampleName(tree).has_value(), level == 60) << level;
    }
    // Flat: the application, the window and 5997 silent siblings fill the budget at exactly 6000
    // with the speaking element as the 6000th; one more sibling before it hides it.
    for (const int siblings : {5997, 5998}) {
        auto tree = zoomTree();
        for (int index = 0; index < siblings; ++index) {
            tree.add("/app/window", "/s" + std::to_string(index));
        }
        tree.add("/app/window", "/speaker").texts[AccessibleText::description] = "Dana Grey is speaking";
        const auto result = ActiveSpeakerAXProbe::sample(MeetingAppSpeakerAdapterTable::defaultTable(), &tree, zoom);
        EXPECT_EQ(result.name.has_value(), siblings == 5997) << siblings;
        EXPECT_LE(result.elementsExamined, ActiveSpeakerAXProbe::mostElements);
    }
}

TEST(ActiveSpeakerAXProbe, UsesTheMeetAdapterOnlyForTheMeetPageInTheBrowsersFocusedWindow) {
    static constexpr std::int32_t browserProcess = 5200;
    const ActiveSpeakerAXProbe::FrontmostApplication chrome{"com.google.Chrome", browserProcess};
    const auto browserTree = [](bool meetWindowActive) {
        FakeAccessibilityTree tree;
        tree.applications[browserProcess] = "/app";
        auto& mail = tree.add("/app", "/mail");
        auto& meet = tree.add("/app", "/meet");
        (meetWindowActive ? meet : mail).states.insert(AccessibleState::active);
        auto& mailPage = tree.add("/mail", "/mail/page");
        mailPage.document["URI"] = "https://mail.example.com/inbox";
        mailPage.states.insert(AccessibleState::showing);
        auto& meetPage = tree.add("/meet", "/meet/page");
        meetPage.document["DocURL"] = "https://meet.google.com/abc-defg-hij";
        meetPage.states.insert(AccessibleState::showing);
        // Google Meet names the speaker in the description first.
        auto& tile = tree.add("/meet/page", "/meet/page/tile");
        tile.texts[AccessibleText::description] = "Erin Moss";
        tile.texts[AccessibleText::name] = "speaking";
        return tree;
    };
    auto focused = browserTree(true);
    EXPECT_EQ(sampleName(focused, chrome), "Erin Moss");
    auto background = browserTree(false);
    EXPECT_EQ(sampleName(background, chrome), std::nullopt);
}

TEST(ActiveSpeakerAXProbe, GivesNothingWithoutTreeFrontmostApplicationOrAdapter) {
    auto tree = zoomTree();
    tree.add("/app/window", "/tile").texts[AccessibleText::description] = "Alice Smith is speaking";
    const auto& table = MeetingAppSpeakerAdapterTable::defaultTable();
    EXPECT_EQ(ActiveSpeakerAXProbe::sample(table, nullptr, zoom).name, std::nullopt);
    EXPECT_EQ(sampleName(tree, std::nullopt), std::nullopt);
    EXPECT_EQ(sampleName(tree, ActiveSpeakerAXProbe::FrontmostApplication{"org.gnome.TextEditor", zoomProcess}), std::nullopt);
    EXPECT_EQ(sampleName(tree, ActiveSpeakerAXProbe::FrontmostApplication{"us.zoom.xos", 1}), std::nullopt);
}

}  // namespace
}  // namespace tandrel
