#include <gtest/gtest.h>

#include "TandrelApp/Configuration/HotkeyConfig.hpp"

namespace tandrel {
namespace {

constexpr std::uint64_t command = HotkeyConfig::commandModifier;
constexpr std::uint64_t shift = HotkeyConfig::shiftModifier;
constexpr std::uint64_t control = HotkeyConfig::controlModifier;
constexpr std::uint64_t option = HotkeyConfig::optionModifier;

TEST(HotkeyConfigLabels, CombinationLabelsPutModifiersInCommandControlOptionShiftOrder) {
    struct Case {
        std::uint64_t modifiers;
        std::uint16_t keyCode;
        const char* label;
    };
    for (const Case& c : {Case{command | shift, 15, "⌘⇧R"}, Case{command | control | option | shift, 0, "⌘⌃⌥⇧A"},
                          Case{0, 0, "A"}, Case{command, 18, "⌘?"}, Case{shift | option, 46, "⌥⇧M"}}) {
        EXPECT_EQ(HotkeyConfig::combinationLabel(c.modifiers, c.keyCode), c.label) << c.keyCode;
    }
}

TEST(HotkeyConfigLabels, ModifierKeysHaveWordAndSymbolLabels) {
    EXPECT_EQ(HotkeyConfig::labelFor(54), "Right Cmd");
    EXPECT_EQ(HotkeyConfig::symbolLabelFor(54), "Right ⌘");
    EXPECT_EQ(HotkeyConfig::labelFor(61), "Right Option");
    EXPECT_EQ(HotkeyConfig::symbolLabelFor(59), "Left ⌃");
    EXPECT_EQ(HotkeyConfig::labelFor(63), "Fn");
    EXPECT_EQ(HotkeyConfig::symbolLabelFor(63), "fn");
    for (std::uint16_t noLabel : {std::uint16_t{57}, std::uint16_t{53}, std::uint16_t{64}}) {
        EXPECT_EQ(HotkeyConfig::labelFor(noLabel), std::nullopt) << noLabel;
        EXPECT_EQ(HotkeyConfig::symbolLabelFor(noLabel), std::nullopt) << noLabel;
    }
}

TEST(HotkeyConfigLabels, OnlyLetterKeysHaveLetterLabels) {
    EXPECT_EQ(HotkeyConfig::letterLabelFor(46), "M");
    EXPECT_EQ(HotkeyConfig::letterLabelFor(15), "R");
    EXPECT_EQ(HotkeyConfig::letterLabelFor(10), std::nullopt);
    EXPECT_EQ(HotkeyConfig::letterLabelFor(18), std::nullopt);
}

TEST(HotkeyConfigShortcuts, SameShortcutComparesKindAndKeysButNotLabels) {
    const HotkeyConfig rightOption{61, "Right Option", std::nullopt, std::nullopt};
    const HotkeyConfig rightOpt{61, "Right Opt", std::nullopt, std::nullopt};
    EXPECT_NE(rightOption, rightOpt);
    EXPECT_TRUE(rightOption.isSameShortcut(rightOpt));

    const HotkeyConfig commandShiftR{0xFFFF, "⌘⇧R", command | shift, 15};
    const HotkeyConfig withCapsLockBit{0xFFFF, "other", command | shift | 0x10000, 15};
    EXPECT_TRUE(commandShiftR.isSameShortcut(withCapsLockBit));
    EXPECT_FALSE(commandShiftR.isSameShortcut(HotkeyConfig{0xFFFF, "⌘R", command, 15}));
    EXPECT_FALSE(commandShiftR.isSameShortcut(HotkeyConfig{0xFFFF, "⌘⇧T", command | shift, 17}));

    // A value with modifiers but no combination key is a single key.
    const HotkeyConfig halfCombination{61, "Right Option", command, std::nullopt};
    EXPECT_FALSE(halfCombination.isCombination());
    EXPECT_TRUE(halfCombination.isSameShortcut(rightOption));
    EXPECT_FALSE(halfCombination.isSameShortcut(commandShiftR));
}

TEST(HotkeyConfigCoding, WritesCombinationKeysOnlyWhenSet) {
    EXPECT_EQ((HotkeyConfig{61, "Right Option", std::nullopt, std::nullopt}.toJSON()),
              Json::parse(R"({"keyCode": 61, "label": "Right Option"})"));
    EXPECT_EQ((HotkeyConfig{0xFFFF, "⌘⇧R", command | shift, 15}.toJSON()),
              Json::parse(R"({"keyCode": 65535, "label": "⌘⇧R", "combinationModifiers": 1179648, "combinationKeyCode": 15})"));
}

TEST(HotkeyConfigCoding, ReadsOnlyWellFormedValues) {
    const auto combination = HotkeyConfig::fromJSON(
        Json::parse(R"({"keyCode": 65535, "label": "⌘⇧R", "combinationModifiers": 1179648, "combinationKeyCode": 15})"));
    ASSERT_TRUE(combination);
    EXPECT_EQ(*combination, (HotkeyConfig{0xFFFF, "⌘⇧R", command | shift, 15}));
    EXPECT_TRUE(HotkeyConfig::fromJSON(Json::parse(R"({"keyCode": 61, "label": "x", "combinationKeyCode": null})")));

    for (const char* malformed : {R"({"label": "x"})", R"({"keyCode": 61})", R"({"keyCode": 70000, "label": "x"})",
                                  R"({"keyCode": -1, "label": "x"})", R"({"keyCode": "61", "label": "x"})",
                                  R"({"keyCode": 61, "label": "x", "combinationKeyCode": "15"})",
                                  R"({"keyCode": 61, "label": "x", "combinationModifiers": -5})", R"([61, "x"])"}) {
        EXPECT_FALSE(HotkeyConfig::fromJSON(Json::parse(malformed))) << malformed;
    }
}

}  // namespace
}  // namespace tandrel
