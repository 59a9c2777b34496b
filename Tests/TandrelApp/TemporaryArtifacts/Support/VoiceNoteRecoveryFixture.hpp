#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "TandrelCore/Support/TemporaryDirectory.hpp"
#include "TandrelCore/Support/TestFiles.hpp"
#include "TandrelApp/DiagnosticArtifacts/DiagnosticFileTestSupport.hpp"
#include "TandrelApp/TemporaryArtifacts/VoiceNoteRecoveryStore.hpp"
#include "TandrelApp/TemporaryArtifacts/VoiceNoteRecoveryStoreError.hpp"

namespace tandrel::testing {

inline constexpr const char* kRecoveryKey = "5b0d8f0e-2a51-4c3e-9a5e-0e5f7b9c1d2a";
// A start with a fraction of a millisecond, so that normalisation shows.
inline const Date kStart = dateFromSecondsSince1970(1'700'000'000.1234);
Date secondsAfterStart(double seconds);

// A support directory and a trusted temporary root (with a recorder's folder in it) for a
// voice-note recovery store, all private folders of this user.
class VoiceNoteRecoveryFixture : public ::testing::Test {
protected:
    VoiceNoteRecoveryFixture();

    std::filesystem::path support() const { return root_ / "support"; }
    std::filesystem::path trusted() const { return root_ / "artifacts"; }
    std::filesystem::path recordings() const { return trusted() / "session/app-scoped-microphone"; }
    std::filesystem::path recoveryFolder() const { return support() / "voice-note-recovery"; }
    std::filesystem::path finalizedFile() const { return recoveryFolder() / (std::string("pending-") + kRecoveryKey + ".wav"); }

    std::unique_ptr<VoiceNoteRecoveryStore> makeStore(VoiceNoteRecoveryStoreHooks hooks = {}) const;

    // A recorder's file of `seconds` of audio; an unfinished one still has the sizes 36 and 0.
    std::filesystem::path recordFile(const std::string& name, double seconds, bool finished) const;
    static std::string wavBytes(double seconds, bool finished);
    static std::string sha256Of(const std::string& bytes);

    static PendingVoiceNoteRecoveryRecord transcriptRecord(const std::string& transcript, const std::string& key = kRecoveryKey);

    TemporaryDirectory root_;
};

template <typename Body>
void expectStoreError(VoiceNoteRecoveryStoreError::Case expected, Body&& body) {
    try {
        body();
        ADD_FAILURE() << "no error";
    } catch (const VoiceNoteRecoveryStoreError& error) {
        EXPECT_EQ(error.errorCase(), expected) << error.description();
    }
}

}  // namespace tandrel::testing
