#pragma once

#include <functional>

#include "Concurrency/Error.hpp"

namespace tandrel {

// The chosen template no longer resolves to a built-in or custom template.
class MeetingTemplateSelectionError : public Error {
public:
    enum class Case { templateNoLongerExists };
    static constexpr const char* kDomain = "TandrelApp.MeetingTemplateSelectionError";

    static MeetingTemplateSelectionError templateNoLongerExists();

    Case errorCase() const noexcept { return case_; }
    bool operator==(const MeetingTemplateSelectionError& other) const { return case_ == other.case_; }

private:
    explicit MeetingTemplateSelectionError(Case errorCase);
    Case case_;
};

}  // namespace tandrel

template <>
struct std::hash<tandrel::MeetingTemplateSelectionError> {
    std::size_t operator()(const tandrel::MeetingTemplateSelectionError& error) const noexcept
    {
        return std::hash<int>{}(static_cast<int>(error.errorCase()));
    }
};
