#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "TandrelApp/MeetingStopDurability/MeetingStopMediaDurabilityStore.hpp"
#include "TandrelApp/TemporaryArtifacts/SHA256Digest.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"
#include "TandrelCore/Support/TestFiles.hpp"

namespace tandrel::testing {

inline const UUID kJobID = *UUID::fromText("0f8d7c6b-5a49-4382-9170-6e5d4c3b2a19");
inline const UUID kSessionID = *UUID::fromText("1a2b3c4d-5e6f-4a0b-8c9d-0e1f2a3b4c5d");
inline constexpr std::int64_t kMeetingID = 42;
inline const Date kMeetingStart = dateFromSecondsSince1970(1'700'000'000.25);

inline void append32(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

inline std::string chunk(const std::string& tag, const std::string& body) {
    std::string out = tag;
    append32(out, static_cast<std::uint32_t>(body.size()));
    out += body;
    if (body.size() % 2 == 1) out += '\0';
    return out;
}

// 16-bit mono PCM: block alignment 2.
inline std::string format() {
    std::string body = std::string("\x01\x00\x01\x00", 4);
    append32(body, 16000);
    append32(body, 32000);
    body += std::string("\x02\x00\x10\x00", 4);
    return chunk("fmt ", body);
}

inline std::string riff(const std::string& chunks) {
    std::string out = "RIFF";
    append32(out, static_cast<std::uint32_t>(chunks.size() + 4));
    return out + "WAVE" + chunks;
}

inline std::string wav(std::size_t frames, char fill = 'a') { return riff(format() + chunk("data", std::string(frames * 2, fill))); }

// Expects `body` to throw the durability error `expected`.
inline void expectFailure(const std::function<void()>& body, const MeetingStopMediaDurabilityError& expected) {
    try {
        body();
        ADD_FAILURE() << "expected " << expected.description();
    } catch (const MeetingStopMediaDurabilityError& error) {
        EXPECT_EQ(error.errorCase(), expected.errorCase()) << error.description();
        EXPECT_EQ(error.errorNumber(), expected.errorNumber()) << error.description();
    }
}

// A private support directory and trusted temporary root, with audio sources written into the
// root at 0600.
class StopDurabilityFixture : public ::testing::Test {
protected:
    StopDurabilityFixture() {
        std::filesystem::create_directory(support());
        std::filesystem::create_directory(trusted());
        ::chmod(support().c_str(), 0700);
        ::chmod(trusted().c_str(), 0700);
    }

    std::filesystem::path support() const { return directory_ / "support"; }
    std::filesystem::path trusted() const { return directory_ / "artifacts"; }
    std::filesystem::path jobDirectory() const { return store().stopJobDirectory(kMeetingID, kJobID); }

    MeetingStopMediaDurabilityStore store(MeetingStopMediaDurabilityStore::BoundaryHook hook = {}) const {
        return MeetingStopMediaDurabilityStore(support(), trusted(), std::move(hook));
    }

    std::filesystem::path writeSource(const std::string& name, const std::string& content) const {
        const std::filesystem::path file = trusted() / name;
        writeTextFile(file, content);
        ::chmod(file.c_str(), 0600);
        return file;
    }

    MeetingStopArmingSnapshot snapshot(const std::map<MeetingStopMediaRole, std::filesystem::path>& sources) const {
        return {kMeetingStart, sources};
    }

    MeetingStopMediaArming armTwoSources(const MeetingStopMediaDurabilityStore& durability) const {
        return durability.arm(kJobID, kSessionID, kMeetingID, MeetingRecordingSavePolicy::prompt,
                              snapshot({{MeetingStopMediaRole::rawMic, trusted() / "mic.wav"},
                                        {MeetingStopMediaRole::systemAudio, trusted() / "system.wav"}}),
                              std::nullopt);
    }

    static MeetingStopJobMediaSeed seedFor(const MeetingStopMediaArming& arming, MeetingStopMediaRole role,
                                           const std::filesystem::path& source) {
        struct stat found {};
        ::stat(source.c_str(), &found);
        const std::string content = readTextFile(source);
        return {role,
                source.string(),
                arming.targetURLs.at(role).string(),
                static_cast<std::int64_t>(content.size()),
                SHA256Digest::hex(content),
                static_cast<std::uint64_t>(found.st_dev),
                static_cast<std::uint64_t>(found.st_ino)};
    }

    TemporaryDirectory directory_;
};

}  // namespace tandrel::testing
