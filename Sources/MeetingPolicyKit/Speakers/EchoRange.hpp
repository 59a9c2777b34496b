#pragma once

namespace tandrel {

// A closed interval of seconds during which the microphone picked up the loudspeakers.
class EchoRange {
public:
    // Throws std::invalid_argument unless lowerBound ≤ upperBound (not-a-number bounds included).
    EchoRange(double lowerBound, double upperBound);

    double lowerBound() const { return lowerBound_; }
    double upperBound() const { return upperBound_; }

    bool operator==(const EchoRange&) const = default;

private:
    double lowerBound_;
    double upperBound_;
};

}  // namespace tandrel
