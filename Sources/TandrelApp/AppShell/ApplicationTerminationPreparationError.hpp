#pragma once

#include "Concurrency/Error.hpp"

namespace tandrel {

// Why an owner did not come to rest during a quit's preparation; the quit is then refused
// and admission reopened.
class ApplicationTerminationPreparationError : public Error {
public:
    enum class Case { meetingDidNotSettle, dictationDidNotSettle, importDidNotSettle, cachedMeetingEditDidNotPersist };
    static constexpr const char* kDomain = "TandrelApp.ApplicationTerminationPreparationError";

    explicit ApplicationTerminationPreparationError(Case which);

    Case which() const { return which_; }
    bool operator==(const ApplicationTerminationPreparationError& other) const { return which_ == other.which_; }

private:
    Case which_;
};

}  // namespace tandrel
