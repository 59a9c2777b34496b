#include "Support/VoiceNoteRecoveryFixture.hpp"

#include <unistd.h>

#include <cmath>

#include "TandrelApp/TemporaryArtifacts/SHA256Digest.hpp"
#include "TandrelApp/TemporaryArtifacts/WavWriter.hpp"

namespace tandrel::testing {

namespace fs = std::filesystem;

Date secondsAfterStart(double seconds) { return dateFromSecondsSince1970(secondsSince1970(kStart) + seconds); }

VoiceNoteRecoveryFixture::VoiceNoteRecoveryFixture() {
    for (const fs::path& folder : {support(), recordings()}) {
        fs::create_directories(folder);
    }
    for (const fs::path& folder : {support(), trusted(), trusted() / "session", recordings()}) {
        fs::permissions(folder, fs::perms::owner_all);
    }
}

std::unique_ptr<VoiceNoteRecoveryStore> VoiceNoteRecoveryFixture::makeStore(VoiceNoteRecoveryStoreHooks hooks) const {
    return std::make_unique<VoiceNoteRecoveryStore>(support(), trusted(), geteuid(), std::move(hooks));
}

std::string VoiceNoteRecoveryFixture::wavBytes(double seconds, bool finished) {
    const auto sampleCount = static_cast<std::size_t>(std::llround(seconds * 16000));
    const auto header = WavWriter::header(finished ? static_cast<std::uint32_t>(sampleCount * 2) : 0);
    std::string bytes(header.begin(), header.end());
    for (std::size_t index = 0; index < sampleCount; ++index) {
        const auto value = static_cast<std::uint16_t>(WavWriter::pcmValue(0.3f * std::sin(static_cast<float>(index) * 0.01f)));
        bytes.push_back(static_cast<char>(value));
        bytes.push_back(static_cast<char>(value >> 8));
    }
    return bytes;
}

fs::path VoiceNoteRecoveryFixture::recordFile(const std::string& name, double seconds, bool finished) const {
    const fs::path file = recordings() / name;
    writeTextFile(file, wavBytes(seconds, finished));
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    return file;
}

std::string VoiceNoteRecoveryFixture::sha256Of(const std::string& bytes) { return SHA256Digest::hex(bytes); }

PendingVoiceNoteRecoveryRecord VoiceNoteRecoveryFixture::transcriptRecord(const std::string& transcript, const std::string& key) {
    PendingVoiceNoteRecoveryRecord record;
    record.recoveryKey = key;
    record.transcript = transcript;
    record.durationSeconds = 4.5;
    record.startedAt = PendingVoiceNoteRecoveryRecord::millisecondPrecision(kStart);
    record.endedAt = PendingVoiceNoteRecoveryRecord::millisecondPrecision(secondsAfterStart(4.5));
    record.payloadSHA256 = *PendingVoiceNoteRecoveryRecord::payloadDigest(record.recoveryKey, record.transcript, record.durationSeconds,
                                                                          record.startedAt, record.endedAt);
    return record;
}

}  // namespace tandrel::testing
