#pragma once

namespace tandrel {

// Thresholds of speaker matching, the owner sample and the microphone split. Every caller passes
// the defaults; they are fields so that the rules take them as arguments.
struct SpeakerIdentityConfig {
    // Minimum cosine similarity of an accepted cluster/profile pair.
    double acceptSimilarity = 0.62;
    // Minimum lead of a pair over the best remaining alternative profile.
    double acceptMargin = 0.08;
    // Minimum speech of a cluster matched to a guest profile or qualifying as an owner sample.
    double minClusterSpeechSeconds = 8.0;
    // Similarity to the owner profile from which a cluster counts as owner bleed.
    double ownerBleedSimilarity = 0.75;
    // Similarity to system audio from which microphone audio counts as echo.
    double echoVetoSimilarity = 0.75;
    // Similarity to system audio from which a microphone cluster must prove it is the owner.
    double ownerSplitSimilarity = 0.5;
    // Minimum speech of a surviving in-room guest cluster.
    double guestMinSpeechSeconds = 4.0;
    // Minimum cosine distance between microphone guest clusters.
    double micGuestSeparationFloor = 0.2;
    // Similarity with which the microphone split groups guest speech.
    double micGuestMergeSimilarity = 0.6;
    // How much closer to the owner reference than to system audio an owner cluster must be.
    double ownerEchoMargin = 0.1;

    bool operator==(const SpeakerIdentityConfig&) const = default;
};

}  // namespace tandrel
