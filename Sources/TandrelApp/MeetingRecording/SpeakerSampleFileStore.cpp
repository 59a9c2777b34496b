#include "TandrelApp/MeetingRecording/SpeakerSampleFileStore.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "Platform/Files/Files.hpp"

namespace tandrel {

std::filesystem::path SpeakerSampleFileStore::sampleURL(std::string_view profileID) const
{
    const bool plain = !profileID.empty() && profileID.front() != '.' && std::all_of(profileID.begin(), profileID.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    });
    if (!plain) {
        throw std::invalid_argument("A voice profile id is not a plain file name.");
    }
    return directory_ / (std::string(profileID) + ".wav");
}

std::filesystem::path SpeakerSampleFileStore::adoptClip(const std::filesystem::path& clip, std::string_view profileID) const
{
    const std::filesystem::path sample = sampleURL(profileID);
    std::filesystem::path folder;
    for (const auto& component : directory_) {
        folder /= component;
        if (!folder.has_relative_path()) {
            continue;
        }
        platform::Files::makeFolder(folder, 0700);
    }
    platform::Files::moveReplacing(clip, sample);
    return sample;
}

}  // namespace tandrel
