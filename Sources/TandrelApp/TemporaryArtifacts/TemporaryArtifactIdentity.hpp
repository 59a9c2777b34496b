#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "TandrelApp/Identity/AppIdentity.hpp"

namespace tandrel {

// Which installation of the application owns a set of temporary artifacts: two differently
// configured builds never touch each other's files. A value; any thread.
struct TemporaryArtifactIdentity {
    std::string bundleIdentifier;
    std::string supportDirectoryName;

    bool operator==(const TemporaryArtifactIdentity&) const = default;

    // The running application: application(AppIdentity::current()), read anew on every call.
    static TemporaryArtifactIdentity application();
    // A Linux process has no bundle, so the identifier is "unbundled"; the support-directory name
    // is the build's ("Velloro", "Velloro Dev", "Velloro Alpha", ...), so that each channel keeps
    // its own temporary folder and never collects another channel's sessions.
    static TemporaryArtifactIdentity application(const AppIdentity& build);

    // "bundle=<n>:<bundleIdentifier>;support=<n>:<supportDirectoryName>", n counting
    // user-perceived characters: keeps identities apart whose safe components coincide.
    std::string metadataValue() const;
    // The installation folder's name: safeComponent(bundle + "-" + support) + "-" + the 16-digit
    // FNV-1a hash of metadataValue().
    std::string folderName() const;

    // `text` with every character other than a letter, mark, digit, "-" or "_" made "-", runs of
    // "-" folded to one, "-" trimmed from both ends, "app" when nothing is left, and at most the
    // first 72 user-perceived characters kept.
    static std::string safeComponent(std::string_view text);
    // 64-bit FNV-1a over the UTF-8 bytes as exactly 16 lower-case hexadecimal digits.
    static std::string fnv1a64(std::string_view text);
};

}  // namespace tandrel
