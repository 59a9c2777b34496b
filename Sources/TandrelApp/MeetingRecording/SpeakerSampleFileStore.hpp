#pragma once

#include <filesystem>
#include <string_view>

namespace tandrel {

// One WAV voice sample per voice profile, "<profile id>.wav" in one folder. Synchronous; any thread.
class SpeakerSampleFileStore {
public:
    explicit SpeakerSampleFileStore(std::filesystem::path directory) : directory_(std::move(directory)) {}

    const std::filesystem::path& directory() const noexcept { return directory_; }
    // Where the profile's sample lives; a profile id that is no plain file name is refused
    // (std::invalid_argument), so that no id reaches outside the folder.
    std::filesystem::path sampleURL(std::string_view profileID) const;
    // Creates the folder (owner only), then moves the clip over the profile's sample, replacing an
    // older one; answers the sample's path. Throws platform::SystemError on a file failure.
    std::filesystem::path adoptClip(const std::filesystem::path& clip, std::string_view profileID) const;

private:
    std::filesystem::path directory_;
};

}  // namespace tandrel
