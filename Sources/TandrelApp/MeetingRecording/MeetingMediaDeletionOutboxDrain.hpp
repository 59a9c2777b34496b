#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "TandrelApp/MeetingStopDurability/MeetingMediaDeletionFileOperations.hpp"
#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityStore.hpp"

namespace tandrel {

class DictationStore;

// Consumes the library's media deletion outbox: claims one entry at a time, lets the deletion
// file store remove exactly the recorded file, and marks the entry resolved. An entry whose file a
// stop-job manifest or an unsaved voice note still needs (or a meeting row still names) goes back
// to pending and the drain goes on with the entries behind it. The caller holds the
// stop-recovery lease of the support directory. Synchronous; any thread.
class MeetingMediaDeletionOutboxDrain {
public:
    static constexpr double kClaimLeaseSeconds = 60;
    // Guards against a drain that never ends.
    static constexpr std::int64_t kResolvedEntryLimit = 10000;

    struct Dependencies {
        DictationStore& library;
        // The stop path's store: its support directory, its trusted temporary root (the owned-artifact
        // root) and the stop manifests that protect paths.
        std::function<MeetingStopMediaDurabilityStore()> makeDurabilityStore;
        // Audio that voice-note recovery still references; throws when it cannot tell. Empty: none.
        std::function<std::set<std::string>()> referencedVoiceNoteAudioPaths;
    };

    explicit MeetingMediaDeletionOutboxDrain(Dependencies dependencies);

    // True when no outbox entry is left unresolved afterwards; false while protected entries wait
    // or another drain holds a claim. Errors leave: entries resolved so far stay resolved, the one
    // being resolved stays claimed until its claim expires.
    bool drainAssumingRecoveryLeaseHeld(const MeetingMediaDeletionFileOperations& fileOperations = {}) const;

    // The product's default support directory when the current one is another (so that such an
    // installation never deletes media of the default one), else nothing.
    static std::set<std::filesystem::path> retainedExternalMeetingMediaSupportDirectories(
        const std::filesystem::path& currentSupportDirectory);

private:
    Dependencies dependencies_;
};

}  // namespace tandrel
