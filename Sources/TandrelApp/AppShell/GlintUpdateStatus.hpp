#pragma once

#include <string>

namespace tandrel {

// The state of the software-update check; equal when the case and the text payload are equal.
class GlintUpdateStatus {
public:
    enum class Kind { busy, available, downloaded, installing, disabled, failed, idle, checking, upToDate };

    static GlintUpdateStatus busy(std::string message) { return {Kind::busy, std::move(message)}; }
    static GlintUpdateStatus available(std::string version) { return {Kind::available, std::move(version)}; }
    static GlintUpdateStatus downloaded(std::string version) { return {Kind::downloaded, std::move(version)}; }
    static GlintUpdateStatus installing(std::string version) { return {Kind::installing, std::move(version)}; }
    static GlintUpdateStatus disabled(std::string message) { return {Kind::disabled, std::move(message)}; }
    static GlintUpdateStatus failed(std::string message) { return {Kind::failed, std::move(message)}; }
    static GlintUpdateStatus idle() { return {Kind::idle, {}}; }
    static GlintUpdateStatus checking() { return {Kind::checking, {}}; }
    static GlintUpdateStatus upToDate() { return {Kind::upToDate, {}}; }

    Kind kind() const { return kind_; }
    // The message or version; empty for the cases without a payload.
    const std::string& text() const { return text_; }

    bool operator==(const GlintUpdateStatus&) const = default;

private:
    GlintUpdateStatus(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
};

}  // namespace tandrel
