#include <array>
#include <exception>

#include "TandrelApp/Configuration/ConfigStore.hpp"
#include "TandrelApp/Configuration/PrettyJSONWriter.hpp"
#include "TandrelApp/Configuration/SettingsFileIO.hpp"

namespace tandrel {

namespace {

// The withdrawals recorded in the fallback file; true means withdrawn.
struct EgressRevocationFallback {
    bool meetingTranscript = false;
    bool meetingVisualContext = false;
    bool meetingContextCapture = false;
    bool computerUse = false;
    bool computerUseHotkey = false;

    static EgressRevocationFallback all(bool withdrawn) {
        return {withdrawn, withdrawn, withdrawn, withdrawn, withdrawn};
    }

    // All five keys are required booleans.
    static std::optional<EgressRevocationFallback> fromJSON(const Json& object) {
        EgressRevocationFallback fallback;
        if (!object.is_object() || !assignJSONMember(fallback.meetingTranscript, object, "meetingTranscript") ||
            !assignJSONMember(fallback.meetingVisualContext, object, "meetingVisualContext") ||
            !assignJSONMember(fallback.meetingContextCapture, object, "meetingContextCapture") ||
            !assignJSONMember(fallback.computerUse, object, "computerUse") ||
            !assignJSONMember(fallback.computerUseHotkey, object, "computerUseHotkey")) {
            return std::nullopt;
        }
        return fallback;
    }

    Json toJSON() const {
        return {{"meetingTranscript", meetingTranscript},
                {"meetingVisualContext", meetingVisualContext},
                {"meetingContextCapture", meetingContextCapture},
                {"computerUse", computerUse},
                {"computerUseHotkey", computerUseHotkey}};
    }

    void add(EgressRevocationTarget target) {
        switch (target) {
            case EgressRevocationTarget::meetingTranscript: meetingTranscript = true; break;
            case EgressRevocationTarget::meetingVisualContext: meetingVisualContext = true; break;
            case EgressRevocationTarget::screenContext:
                meetingVisualContext = true;
                meetingContextCapture = true;
                break;
            case EgressRevocationTarget::computerUsePlanner:
                computerUse = true;
                computerUseHotkey = true;
                break;
            case EgressRevocationTarget::computerUseHotkey: computerUseHotkey = true; break;
        }
    }

    void applyTo(AppConfig& config) const {
        if (meetingTranscript) {
            config.meetingTranscriptEgressConsent.reset();
        }
        if (meetingVisualContext) {
            config.meetingVisualContextEgressConsent.reset();
        }
        if (meetingContextCapture) {
            config.enableScreenContext = false;
        }
        if (computerUse) {
            config.computerUseEgressConsent.reset();
            config.enableComputerUsePlanner = false;
        }
        if (computerUseHotkey) {
            config.enableComputerUseHotkey = false;
        }
    }
};

// The recorded withdrawals; nothing when the file cannot be read or decoded (a file that is not
// the user's own private regular file counts as unreadable).
std::optional<EgressRevocationFallback> readFallback(const std::filesystem::path& url) {
    try {
        const auto bytes = settingsfile::readTrusted(url);
        if (!bytes) {
            return std::nullopt;
        }
        return EgressRevocationFallback::fromJSON(Json::parse(*bytes, nullptr, false));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void writeFallback(const std::filesystem::path& url, const EgressRevocationFallback& fallback) {
    const std::filesystem::path staging = settingsfile::stagingURL(url);
    try {
        settingsfile::writeSyncedNewFile(staging, prettyPrintedSortedJSON(fallback.toJSON()));
        settingsfile::installFile(staging, url);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(staging, ignored);
        throw;
    }
    settingsfile::restrictToOwner(url);
    settingsfile::syncFile(url);
    settingsfile::syncDirectory(url.parent_path());
}

}  // namespace

AppConfig ConfigStore::applyingEgressRevocationFallback(AppConfig config) const {
    const std::filesystem::path url = revocationFallbackURL();
    if (!settingsfile::fileExists(url)) {
        return config;
    }
    readFallback(url).value_or(EgressRevocationFallback::all(true)).applyTo(config);
    return config;
}

void ConfigStore::persistEgressRevocationFallback(EgressRevocationTarget target) {
    withExclusiveAccess([&] {
        const std::filesystem::path url = revocationFallbackURL();
        const bool exists = settingsfile::fileExists(url);
        EgressRevocationFallback fallback = readFallback(url).value_or(EgressRevocationFallback::all(exists));
        fallback.add(target);
        writeFallback(url, fallback);
    });
}

void ConfigStore::persistFailClosedEgressRevocationFallback() {
    writeFallback(revocationFallbackURL(), EgressRevocationFallback::all(true));
}

}  // namespace tandrel
