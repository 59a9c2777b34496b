#pragma once

#include <cmath>
#include <vector>

namespace tandrel::testing {

// A unit vector whose cosine similarity to {1, 0} is `cosine`.
inline std::vector<float> unitWithCosine(double cosine) {
    return {static_cast<float>(cosine), static_cast<float>(std::sqrt(1 - cosine * cosine))};
}

// Completes the given leading components to a unit vector with one more component.
inline std::vector<float> unitCompletedBy(std::vector<double> leading) {
    double sumOfSquares = 0;
    std::vector<float> result;
    for (double component : leading) {
        sumOfSquares += component * component;
        result.push_back(static_cast<float>(component));
    }
    result.push_back(static_cast<float>(std::sqrt(1 - sumOfSquares)));
    return result;
}

}  // namespace tandrel::testing
