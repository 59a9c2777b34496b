// The rules that decide which web address of a calendar event is its meeting's join link.
#include <memory>
#include <mutex>
#include <regex>
#include <vector>

#include "TandrelApp/Calendar/CalendarMonitor.hpp"
#include "TandrelApp/Calendar/MeetingServiceDomains.hpp"

namespace tandrel {

namespace {

std::string escaped(std::string_view domain)
{
    std::string out;
    for (const char c : domain) {
        if (c == '.') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// The six services' link shapes in one case-insensitive alternation, compiled once.
const std::regex* meetingURLPattern()
{
    static std::unique_ptr<std::regex> pattern;
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string link = "[^\\s\"<>]";
        const std::string labels = "(?:[a-z0-9-]+\\.)*";
        const std::vector<std::string> shapes = {
            "https://" + labels + escaped(MeetingServiceDomains::zoom) + "/j/" + link + "+",
            "https://" + escaped(MeetingServiceDomains::googleMeet) + "/[a-z]{3}-[a-z]{4}-[a-z]{3}" + link + "*",
            "https://" + escaped(MeetingServiceDomains::teams) + "/l/meetup-join/" + link + "+",
            "https://" + labels + escaped(MeetingServiceDomains::webex) + "/" + link + "+/j\\.php" + link + "*",
            "https://" + labels + escaped(MeetingServiceDomains::chime) + "/" + link + "+",
            "https://" + escaped(MeetingServiceDomains::faceTime) + "/join" + link + "*",
        };
        std::string joined;
        for (const std::string& shape : shapes) {
            joined += (joined.empty() ? "" : "|") + ("(?:" + shape + ")");
        }
        try {
            pattern = std::make_unique<std::regex>(joined, std::regex::ECMAScript | std::regex::icase);
        } catch (const std::regex_error&) {
            pattern.reset();
        }
    });
    return pattern.get();
}

bool isOnDomain(const std::string& host, std::string_view domain)
{
    return host == domain ||
           (host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
            host[host.size() - domain.size() - 1] == '.');
}

std::vector<std::string> pathPieces(const std::string& path)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::string piece = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return pieces;
}

bool isGoogleMeetPath(const std::string& path)
{
    std::string code = path.substr(std::min(path.find_first_not_of('/'), path.size()));
    if (code.find('/') != std::string::npos) {
        return false;
    }
    for (char& c : code) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::size_t lengths[] = {3, 4, 3};
    std::size_t start = 0;
    for (std::size_t piece = 0; piece < 3; ++piece) {
        const std::size_t dash = code.find('-', start);
        const std::string part = code.substr(start, dash == std::string::npos ? std::string::npos : dash - start);
        if (part.size() != lengths[piece] || !std::all_of(part.begin(), part.end(), [](char c) { return c >= 'a' && c <= 'z'; })) {
            return false;
        }
        if ((dash == std::string::npos) != (piece == 2)) {
            return false;
        }
        start = dash + 1;
    }
    return true;
}

std::string lowered(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

bool CalendarMonitor::isMeetingURL(const WebAddress& url)
{
    if (url.scheme != "https" || url.hasUserInfo || (url.port && *url.port != 443) || url.host.empty()) {
        return false;
    }
    const std::string& host = url.host;
    if (isOnDomain(host, MeetingServiceDomains::zoom)) {
        const std::vector<std::string> pieces = pathPieces(url.path);
        return pieces.size() == 2 && pieces[0] == "j";
    }
    if (host == MeetingServiceDomains::googleMeet) {
        return isGoogleMeetPath(url.path);
    }
    if (host == MeetingServiceDomains::teams) {
        const std::string prefix = "/l/meetup-join/";
        return url.path.rfind(prefix, 0) == 0 && url.path.size() > prefix.size();
    }
    if (isOnDomain(host, MeetingServiceDomains::webex)) {
        const std::vector<std::string> pieces = pathPieces(url.path);
        return pieces.size() >= 2 && lowered(pieces.back()) == "j.php";
    }
    if (isOnDomain(host, MeetingServiceDomains::chime)) {
        return !pathPieces(url.path).empty();
    }
    if (host == MeetingServiceDomains::faceTime) {
        return url.path == "/join";
    }
    return false;
}

bool CalendarMonitor::isMeetingURL(const std::string& url)
{
    const std::optional<WebAddress> address = WebAddress::parse(url);
    return address && isMeetingURL(*address);
}

std::optional<std::string> CalendarMonitor::findMeetingURL(const std::string& text)
{
    const std::regex* pattern = meetingURLPattern();
    if (pattern == nullptr) {
        return std::nullopt;
    }
    // Trimmed from both ends of a match: . , ; : ! ? ) ] } ' and the right single and double quotes.
    static const std::vector<std::string> trailing = {".", ",", ";", ":", "!", "?", ")", "]", "}", "'", "\u2019", "\u201d"};
    for (std::sregex_iterator match(text.begin(), text.end(), *pattern), end; match != end; ++match) {
        std::string candidate = match->str();
        for (bool trimmed = true; trimmed && !candidate.empty();) {
            trimmed = false;
            for (const std::string& mark : trailing) {
                if (candidate.size() >= mark.size() && candidate.compare(candidate.size() - mark.size(), mark.size(), mark) == 0) {
                    candidate.erase(candidate.size() - mark.size());
                    trimmed = true;
                }
                if (candidate.size() >= mark.size() && candidate.compare(0, mark.size(), mark) == 0) {
                    candidate.erase(0, mark.size());
                    trimmed = true;
                }
            }
        }
        if (isMeetingURL(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::optional<std::string> CalendarMonitor::extractMeetingURL(const platform::CalendarFolderEvent& event)
{
    if (event.url && isMeetingURL(*event.url)) {
        return event.url;
    }
    // The folders carry no structured location apart from GEO, whose title is the location text.
    for (const std::optional<std::string>* text : {&event.location, &event.description}) {
        if (*text) {
            if (std::optional<std::string> found = findMeetingURL(**text)) {
                return found;
            }
        }
    }
    return std::nullopt;
}

}  // namespace tandrel
