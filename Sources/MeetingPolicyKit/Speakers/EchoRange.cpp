#include "MeetingPolicyKit/Speakers/EchoRange.hpp"

#include <stdexcept>
#include <string>

namespace tandrel {

EchoRange::EchoRange(double lowerBound, double upperBound) : lowerBound_(lowerBound), upperBound_(upperBound) {
    if (!(lowerBound <= upperBound)) {
        throw std::invalid_argument("an echo range must not end before it starts: " + std::to_string(lowerBound) +
                                    " to " + std::to_string(upperBound));
    }
}

}  // namespace tandrel
