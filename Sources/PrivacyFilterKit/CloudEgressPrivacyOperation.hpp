#pragma once

#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Concurrency/Actor.hpp"
#include "Concurrency/AsyncGate.hpp"
#include "Concurrency/Task.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyField.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyProjection.hpp"
#include "PrivacyFilterKit/PrivacyFilterSession.hpp"
#include "PrivacyFilterKit/PrivacyFilterSpanDetecting.hpp"

namespace tandrel {

// The projections of one job (a summary, a clean-up of several chunks): one session,
// so a value gets the same placeholder in every request, and the entities found so far, so a
// value found once is replaced wherever it comes back even when the detector misses it there.
// An actor on its own queue; its projections run one at a time, in the order they were asked for.
class CloudEgressPrivacyOperation final : public Actor {
public:
    // A known entity: a detected value and its label.
    using Entity = std::pair<PrivacyLabel, std::string>;

    CloudEgressPrivacyOperation(std::shared_ptr<PrivacyFilterSpanDetecting> detector,
                                std::shared_ptr<PrivacyFilterSession> session, std::set<Entity> knownEntities = {});

    const std::shared_ptr<PrivacyFilterSession>& session() const noexcept { return session_; }

    // Detects the private spans of all fields in one detector call, adds the repeats of every
    // entity known or found now (in every field), projects the fields through the session and
    // remembers the entities. Cancellation passes on as CancellationError; a detector's
    // CloudEgressPrivacyError passes unchanged, any other detector error becomes inferenceFailed;
    // a detector answer for another number of texts is invalidInferenceShape; a failed projection
    // is projectionFailed.
    Task<CloudEgressPrivacyProjection> project(std::vector<CloudEgressPrivacyField> fields);

private:
    Task<CloudEgressPrivacyProjection> projectHoldingGate(std::vector<CloudEgressPrivacyField> fields);

    std::shared_ptr<PrivacyFilterSpanDetecting> detector_;
    std::shared_ptr<PrivacyFilterSession> session_;
    std::set<Entity> knownEntities_;
    AsyncGate gate_;
};

}  // namespace tandrel
