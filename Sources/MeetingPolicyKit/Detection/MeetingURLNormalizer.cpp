#include "MeetingPolicyKit/Detection/MeetingURLNormalizer.hpp"

#include "MeetingPolicyKit/Detection/DetectionText.hpp"
#include "MeetingPolicyKit/Detection/URIReference.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace tandrel::MeetingURLNormalizer {

namespace {

using Platform = MeetingCandidate::Platform;

constexpr std::string_view googleMeetHost = "meet.google.com";
constexpr std::string_view zoomDomain = "zoom.us";
constexpr std::string_view teamsWorkHost = "teams.microsoft.com";
constexpr std::string_view teamsPersonalHost = "teams.live.com";
constexpr std::string_view webexDomain = "webex.com";
constexpr std::string_view faceTimeHost = "facetime.apple.com";

// The pieces of `text` between `separator`s, without empty ones.
std::vector<std::string> nonEmptyPieces(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find(separator, start), text.size());
        if (end > start) {
            pieces.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

std::string joined(const std::vector<std::string>& pieces, char separator) {
    std::string result;
    for (const auto& piece : pieces) {
        if (!result.empty()) {
            result.push_back(separator);
        }
        result += piece;
    }
    return result;
}

// Three hyphen-separated groups of 3, 4 and 3 letters from "a" to "z"; stray hyphens at the
// ends or doubled ones do not count.
bool isGoogleMeetCode(std::string_view text) {
    const auto groups = nonEmptyPieces(lowercasedText(text), '-');
    constexpr std::array<std::size_t, 3> lengths{3, 4, 3};
    if (groups.size() != lengths.size()) {
        return false;
    }
    for (std::size_t index = 0; index < groups.size(); ++index) {
        const auto& group = groups[index];
        const bool letters = std::all_of(group.begin(), group.end(), [](char c) { return c >= 'a' && c <= 'z'; });
        if (!letters || group.size() != lengths[index]) {
            return false;
        }
    }
    return true;
}

// The piece after the first piece that is exactly "j"; it is not checked for digits.
std::optional<std::string> zoomMeetingID(const std::vector<std::string>& pathPieces) {
    const auto j = std::find(pathPieces.begin(), pathPieces.end(), "j");
    if (j == pathPieces.end() || std::next(j) == pathPieces.end()) {
        return std::nullopt;
    }
    return *std::next(j);
}

std::string compactIdentity(const std::string& host, const std::string& path) {
    return path.empty() ? host : host + "/" + path;
}

NormalizedMeetingURL identity(std::string_view prefix, std::string url, Platform platform) {
    return NormalizedMeetingURL{.id = std::string(prefix) + url, .url = std::move(url), .platform = platform};
}

}  // namespace

std::optional<NormalizedMeetingURL> normalize(std::string_view text) {
    std::string link = trimmedWhitespace(text);
    if (link.empty()) {
        return std::nullopt;
    }
    if (link.find("://") == std::string::npos) {
        link = "https://" + link;
    }
    const auto reference = URIReference::parse(link);
    if (!reference || !reference->host || reference->host->empty()) {
        return std::nullopt;
    }
    const std::string host = lowercasedText(*reference->host);
    const auto decodedPath = percentDecoded(reference->path);
    // An escape that does not decode to text cannot name a meeting.
    if (!decodedPath || !isValidUTF8(*decodedPath)) {
        return std::nullopt;
    }
    const auto pieces = nonEmptyPieces(*decodedPath, '/');
    const std::string path = joined(pieces, '/');

    if (host == googleMeetHost) {
        if (pieces.empty() || !isGoogleMeetCode(pieces.front())) {
            return std::nullopt;
        }
        return identity("googleMeet:", std::string(googleMeetHost) + "/" + lowercasedText(pieces.front()),
                        Platform::googleMeet);
    }
    if (host.ends_with(zoomDomain)) {
        const auto meetingID = zoomMeetingID(pieces);
        return identity("zoom:", meetingID ? host + "/j/" + *meetingID : compactIdentity(host, path), Platform::zoom);
    }
    if (host.ends_with(teamsWorkHost) || host == teamsPersonalHost) {
        return identity("teams:", compactIdentity(host, path), Platform::teams);
    }
    if (host.ends_with(webexDomain)) {
        return identity("webex:", compactIdentity(host, path), Platform::webex);
    }
    if (host == faceTimeHost) {
        return identity("facetime:", compactIdentity(host, path), Platform::facetime);
    }
    return std::nullopt;
}

}  // namespace tandrel::MeetingURLNormalizer
