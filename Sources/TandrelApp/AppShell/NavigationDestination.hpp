#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tandrel {

// A place in the main window's back and forward history.
class NavigationDestination {
public:
    enum class Kind { meetingDocument, search, meetingsHome, meetingsLibrary, people, settings };

    static NavigationDestination meetingDocument(std::int64_t meetingID) { return {Kind::meetingDocument, meetingID, {}}; }
    static NavigationDestination search(std::string query) { return {Kind::search, std::nullopt, std::move(query)}; }
    static NavigationDestination meetingsHome() { return {Kind::meetingsHome, std::nullopt, {}}; }
    static NavigationDestination meetingsLibrary() { return {Kind::meetingsLibrary, std::nullopt, {}}; }
    static NavigationDestination people() { return {Kind::people, std::nullopt, {}}; }
    static NavigationDestination settings() { return {Kind::settings, std::nullopt, {}}; }

    Kind kind() const { return kind_; }
    std::optional<std::int64_t> meetingID() const { return meetingID_; }
    // The query of a search destination; empty for the others.
    const std::string& query() const { return query_; }

    bool operator==(const NavigationDestination&) const = default;

private:
    NavigationDestination(Kind kind, std::optional<std::int64_t> meetingID, std::string query)
        : kind_(kind), meetingID_(meetingID), query_(std::move(query)) {}

    Kind kind_;
    std::optional<std::int64_t> meetingID_;
    std::string query_;
};

}  // namespace tandrel
