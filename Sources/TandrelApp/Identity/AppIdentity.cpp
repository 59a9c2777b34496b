#include "TandrelApp/Identity/AppIdentity.hpp"

#include <cstdlib>

#include "TandrelCore/Foundation/UnicodeText.hpp"

#ifndef TANDREL_RELEASE_BUILD
#define TANDREL_RELEASE_BUILD 0
#endif

namespace tandrel {

AppIdentity AppIdentity::current()
{
    AppIdentity identity;
    identity.displayName = "Velloro";
    identity.applicationID = "com.pavik.velloro";
    identity.buildKind = TANDREL_RELEASE_BUILD ? BuildKind::release : BuildKind::development;
    if (const char* value = std::getenv(std::string(supportDirectoryOverrideVariable).c_str())) {
        identity.supportDirectoryOverride = value;
    }
    return identity;
}

std::string AppIdentity::supportDirectoryName() const
{
    const std::string production(productionSupportDirectoryName);
    if (buildKind == BuildKind::release) {
        return production;
    }
    const std::string developmentDefault = production + " Dev";
    if (!supportDirectoryOverride) {
        return developmentDefault;
    }
    const std::string trimmed = trimmedWhitespace(*supportDirectoryOverride);
    // Blank, the production name in any letter case, or anything that is not one plain folder
    // name falls back to the development default.
    if (trimmed.empty() || asciiLowercased(trimmed) == asciiLowercased(production) || trimmed == "." || trimmed == ".." ||
        trimmed.find('/') != std::string::npos) {
        return developmentDefault;
    }
    return trimmed;
}

std::string AppIdentity::busName() const
{
    const std::string folder = supportDirectoryName();
    const std::string production(productionSupportDirectoryName);
    if (folder == production) {
        return applicationID;
    }
    const std::string channel = folder.starts_with(production + " ") ? folder.substr(production.size() + 1) : folder;
    std::string element;
    for (const char character : channel) {
        const bool allowed = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
                             (character >= '0' && character <= '9') || character == '_';
        element += allowed ? character : '_';
    }
    // An element of a bus name never starts with a digit.
    if (element.empty() || (element.front() >= '0' && element.front() <= '9')) {
        element.insert(element.begin(), '_');
    }
    return applicationID + "." + element;
}

}  // namespace tandrel
