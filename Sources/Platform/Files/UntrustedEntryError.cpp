#include "Platform/Files/UntrustedEntryError.hpp"

#include <cerrno>
#include <string>

namespace tandrel::platform {

namespace {

int errorNumberOf(UntrustedEntryError::Reason reason) {
    switch (reason) {
        case UntrustedEntryError::Reason::symbolicLink:
            return ELOOP;
        case UntrustedEntryError::Reason::notRegularFile:
            return EINVAL;
        case UntrustedEntryError::Reason::notFolder:
            return ENOTDIR;
        case UntrustedEntryError::Reason::foreignOwner:
            return EPERM;
        case UntrustedEntryError::Reason::tooOpen:
            return EACCES;
    }
    return EINVAL;
}

std::string descriptionOf(UntrustedEntryError::Reason reason, const std::filesystem::path& path) {
    const std::string name = path.string();
    switch (reason) {
        case UntrustedEntryError::Reason::symbolicLink:
            return name + " is a symbolic link; only a real entry of this user is used there. Move the link away";
        case UntrustedEntryError::Reason::notRegularFile:
            return name + " is not a regular file. Move it away";
        case UntrustedEntryError::Reason::notFolder:
            return name + " is not a folder. Move it away";
        case UntrustedEntryError::Reason::foreignOwner:
            return name + " belongs to another user. Move it away or give it to this user (chown)";
        case UntrustedEntryError::Reason::tooOpen:
            return name + " may be entered by other users. Remove their permissions (chmod 700) or move it away";
    }
    return name;
}

}  // namespace

UntrustedEntryError::UntrustedEntryError(Reason reason, const std::filesystem::path& path)
    : SystemError(WholeDescription{}, errorNumberOf(reason), descriptionOf(reason, path)), reason_(reason) {}

}  // namespace tandrel::platform
