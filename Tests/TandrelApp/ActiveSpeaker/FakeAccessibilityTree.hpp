#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/Accessibility/AccessibilityTree.hpp"

namespace tandrel::testing {

// An accessible tree held in memory, one application per process; elements are named by path.
class FakeAccessibilityTree final : public platform::AccessibilityTree {
public:
    struct Node {
        std::map<platform::AccessibleText, std::string> texts;
        std::vector<std::string> children;
        std::set<platform::AccessibleState> states;
        std::map<std::string, std::string> document;
        bool secure = false;
        std::optional<std::int32_t> caret;
        std::optional<platform::AccessibleTextRange> selection;
        std::optional<std::string> fullText;  // what the Text interface offers; none: no Text interface
        bool rangeReadable = true;            // false: ranged reads fail (as some toolkits' do)
        std::optional<platform::AccessibleRect> extents;
    };

    std::map<std::int32_t, std::string> applications;  // process → root path
    std::map<std::string, Node> nodes;
    int reads = 0;

    Node& node(const std::string& path) { return nodes[path]; }
    // Adds `child` under `parent` and returns it.
    Node& add(const std::string& parent, const std::string& child) {
        nodes[parent].children.push_back(child);
        return nodes[child];
    }

    std::optional<platform::AccessibleElement> application(std::int32_t pid) override {
        const auto found = applications.find(pid);
        return found == applications.end() ? std::nullopt : std::optional(element(found->second));
    }
    std::vector<platform::AccessibleElement> children(const platform::AccessibleElement& of) override {
        ++reads;
        std::vector<platform::AccessibleElement> found;
        if (const auto* n = lookup(of)) {
            for (const auto& child : n->children) {
                found.push_back(element(child));
            }
        }
        return found;
    }
    std::optional<std::string> text(const platform::AccessibleElement& of, platform::AccessibleText which) override {
        ++reads;
        const auto* n = lookup(of);
        if (n == nullptr) {
            return std::nullopt;
        }
        const auto found = n->texts.find(which);
        if (found == n->texts.end() && which == platform::AccessibleText::textContents && readableText(of) != nullptr &&
            !n->fullText->empty()) {
            return n->fullText;  // the Text interface's whole value, as the real layer reads it
        }
        return found == n->texts.end() || found->second.empty() ? std::nullopt : std::optional(found->second);
    }
    bool hasState(const platform::AccessibleElement& of, platform::AccessibleState state) override {
        const auto* n = lookup(of);
        return n != nullptr && n->states.contains(state);
    }
    std::optional<std::string> documentAttribute(const platform::AccessibleElement& of, const std::string& name) override {
        const auto* n = lookup(of);
        if (n == nullptr) {
            return std::nullopt;
        }
        const auto found = n->document.find(name);
        return found == n->document.end() ? std::nullopt : std::optional(found->second);
    }

    bool isSecureText(const platform::AccessibleElement& of) override {
        const auto* n = lookup(of);
        return n != nullptr && n->secure;
    }
    std::optional<std::int32_t> caretOffset(const platform::AccessibleElement& of) override {
        const auto* n = readableText(of);
        return n != nullptr ? n->caret : std::nullopt;
    }
    std::optional<platform::AccessibleTextRange> selection(const platform::AccessibleElement& of) override {
        const auto* n = readableText(of);
        return n != nullptr ? n->selection : std::nullopt;
    }
    // Offsets count bytes: the fake's texts are ASCII.
    std::optional<std::int32_t> characterCount(const platform::AccessibleElement& of) override {
        const auto* n = readableText(of);
        return n != nullptr ? std::optional(static_cast<std::int32_t>(n->fullText->size())) : std::nullopt;
    }
    std::optional<std::string> textRange(const platform::AccessibleElement& of, platform::AccessibleTextRange range) override {
        const auto* n = readableText(of);
        if (n == nullptr) {
            return std::nullopt;
        }
        const auto size = static_cast<std::int32_t>(n->fullText->size());
        const std::int32_t end = range.end < 0 ? size : range.end;
        if (range.start == 0 && range.end < 0) {
            return n->fullText;
        }
        if (!n->rangeReadable || range.start < 0 || range.start > end || end > size) {
            return std::nullopt;
        }
        return n->fullText->substr(static_cast<std::size_t>(range.start), static_cast<std::size_t>(end - range.start));
    }
    std::optional<platform::AccessibleRect> extents(const platform::AccessibleElement& of) override {
        const auto* n = lookup(of);
        return n != nullptr ? n->extents : std::nullopt;
    }

    static platform::AccessibleElement element(const std::string& path) { return {":1.9", path}; }

private:
    const Node* readableText(const platform::AccessibleElement& of) const {
        const auto* n = lookup(of);
        return n != nullptr && !n->secure && n->fullText ? n : nullptr;
    }
    const Node* lookup(const platform::AccessibleElement& of) const {
        const auto found = nodes.find(of.objectPath);
        return found == nodes.end() ? nullptr : &found->second;
    }
};

}  // namespace tandrel::testing
