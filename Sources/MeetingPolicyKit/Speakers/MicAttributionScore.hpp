#pragma once

namespace tandrel {

// Seconds of owner and guest speech that a microphone split labelled correctly.
struct MicAttributionScore {
    double ownerCorrectSeconds = 0;
    double ownerTotalSeconds = 0;
    double guestCorrectSeconds = 0;
    double guestTotalSeconds = 0;

    // Share of owner time labelled "owner"; 1 when there is no owner time.
    double ownerAccuracy() const { return ownerTotalSeconds > 0 ? ownerCorrectSeconds / ownerTotalSeconds : 1.0; }
    // Share of guest time labelled anything but "owner"; 1 when there is no guest time.
    double guestAccuracy() const { return guestTotalSeconds > 0 ? guestCorrectSeconds / guestTotalSeconds : 1.0; }

    bool operator==(const MicAttributionScore&) const = default;
};

}  // namespace tandrel
