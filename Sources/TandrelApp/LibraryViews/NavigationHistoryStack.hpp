#pragma once

#include <cstddef>
#include <vector>

namespace tandrel {

// A bounded back history: visited places oldest first and a cursor on the current one. Only back
// steps exist; the first visit after a back step drops the places above the cursor.
template <typename Element>
class NavigationHistoryStack {
public:
    explicit NavigationHistoryStack(std::ptrdiff_t maxEntries = 50) : maxEntries_(maxEntries) {}

    const std::vector<Element>& entries() const { return entries_; }
    // The current entry's position; -1 while the history is empty.
    std::ptrdiff_t index() const { return index_; }
    const Element* current() const { return hasCurrent() ? &entries_[static_cast<std::size_t>(index_)] : nullptr; }

    // Recording the current entry again changes nothing; `replacingCurrent` rewrites the current
    // entry in place instead of adding one.
    void record(const Element& element, bool replacingCurrent)
    {
        if (hasCurrent() && *current() == element) {
            return;
        }
        if (replacingCurrent && hasCurrent()) {
            entries_[static_cast<std::size_t>(index_)] = element;
            return;
        }
        entries_.erase(entries_.begin() + (index_ + 1), entries_.end());
        entries_.push_back(element);
        index_ = static_cast<std::ptrdiff_t>(entries_.size()) - 1;
        enforceBound();
    }

    // Moves the cursor one entry back and returns the entry now current; null at the first entry.
    const Element* stepBack()
    {
        if (index_ < 1) {
            return nullptr;
        }
        --index_;
        return current();
    }

private:
    bool hasCurrent() const { return index_ >= 0 && index_ < static_cast<std::ptrdiff_t>(entries_.size()); }

    void enforceBound()
    {
        const std::ptrdiff_t excess = static_cast<std::ptrdiff_t>(entries_.size()) - maxEntries_;
        if (excess >= 1) {
            entries_.erase(entries_.begin(), entries_.begin() + excess);
            index_ = index_ - excess < 0 ? 0 : index_ - excess;
        }
    }

    std::vector<Element> entries_;
    std::ptrdiff_t index_ = -1;
    std::ptrdiff_t maxEntries_;
};

}  // namespace tandrel
