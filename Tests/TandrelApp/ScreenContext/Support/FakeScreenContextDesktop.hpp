#pragma once

#include <memory>
#include <optional>

#include "TandrelApp/ActiveSpeaker/FakeAccessibilityTree.hpp"
#include "TandrelApp/ScreenContext/ScreenContextDesktop.hpp"

namespace tandrel::testing {

constexpr std::int32_t notesPID = 4100;

// The frontmost application "Notes" with one active window holding a focused field, on a shared
// connection to an accessible tree held in memory.
struct FakeScreenContextDesktop {
    FakeAccessibilityTree* tree = nullptr;
    platform::SharedAccessibilityTree shared{[this]() -> std::unique_ptr<platform::AccessibilityTree> {
        auto made = std::make_unique<FakeAccessibilityTree>();
        tree = made.get();
        return made;
    }};
    std::optional<ScreenContextApplication> front = ScreenContextApplication{"Notes", "org.example.notes", notesPID};

    FakeScreenContextDesktop() {
        shared.with([](platform::AccessibilityTree*) {});
        tree->applications[notesPID] = "/app";
        auto& window = tree->add("/app", "/app/window");
        window.states = {platform::AccessibleState::active};
        window.texts[platform::AccessibleText::name] = "Team Notes";
        window.extents = platform::AccessibleRect{40, 60, 900, 240};
        tree->add("/app/window", "/app/window/panel");
        auto& field = tree->add("/app/window/panel", "/app/window/panel/field");
        field.states = {platform::AccessibleState::focused};
    }
    FakeAccessibilityTree::Node& field() { return tree->node("/app/window/panel/field"); }
    ScreenContextDesktop desktop() {
        return {[this] { return front; }, &shared};
    }
};

}  // namespace tandrel::testing
