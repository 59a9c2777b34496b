#include "MeetingPolicyKit/Speakers/MicSplitMetric.hpp"

#include <stdexcept>
#include <string>

namespace tandrel::MicSplitMetric {

MicAttributionScore score(const std::vector<MicDiarSegment>& predicted, const std::vector<bool>& truthIsOwner) {
    if (predicted.size() != truthIsOwner.size()) {
        throw std::invalid_argument("the microphone split score needs one reference value per segment, got " +
                                    std::to_string(truthIsOwner.size()) + " for " + std::to_string(predicted.size()) +
                                    " segments");
    }
    MicAttributionScore result;
    for (std::size_t index = 0; index < predicted.size(); ++index) {
        const double duration = predicted[index].duration();
        const bool labelledOwner = predicted[index].speakerId == "owner";
        if (truthIsOwner[index]) {
            result.ownerTotalSeconds += duration;
            result.ownerCorrectSeconds += labelledOwner ? duration : 0;
        } else {
            result.guestTotalSeconds += duration;
            result.guestCorrectSeconds += labelledOwner ? 0 : duration;
        }
    }
    return result;
}

}  // namespace tandrel::MicSplitMetric
