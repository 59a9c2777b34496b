#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MeetingPolicyKit/Speakers/KnownSpeakerProfile.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerClusterSample.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerIdentityConfig.hpp"
#include "MeetingPolicyKit/Speakers/SpeakerIdentityVerdict.hpp"

// Matching of diarization clusters to stored voice profiles, and the vector helpers used on
// voice embeddings throughout the system. Pure functions; safe on any thread.
namespace tandrel::SpeakerIdentityResolver {

// One verdict per cluster, in input order. The owner profile (the first with `isOwner`) takes no
// part in guest matching and surfaces only as owner bleed; each guest profile is accepted for at
// most one cluster. Pairs are accepted greedily, best similarity first, in repeated passes: once a
// profile is taken it no longer counts as the runner-up of other pairs, so a pair that was
// ambiguous in one pass can be accepted in the next.
std::vector<SpeakerIdentityVerdict> resolve(const std::vector<SpeakerClusterSample>& clusters,
                                            const std::vector<KnownSpeakerProfile>& profiles,
                                            const SpeakerIdentityConfig& config);

// Cosine similarity accumulated in 64-bit; 0 for an empty first vector, vectors of different
// lengths or a zero norm.
double cosineSimilarity(const std::vector<float>& a, const std::vector<float>& b);

// `v` scaled to unit length; an empty, zero or not-a-number vector comes back unchanged.
std::vector<float> l2Normalized(const std::vector<float>& v);

// alpha × old + (1 − alpha) × new, normalised. With lengths that differ, `old` (or `new` when
// `old` is empty) is returned as it is.
std::vector<float> blend(const std::vector<float>& old, const std::vector<float>& fresh, float alpha);

// Bijective base-26 letters as spreadsheet columns are numbered: 0 → "A", 26 → "AA";
// a negative index gives "A".
std::string stableAlias(std::int64_t index);

}  // namespace tandrel::SpeakerIdentityResolver
