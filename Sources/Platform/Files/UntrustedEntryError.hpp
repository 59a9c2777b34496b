#pragma once

#include <filesystem>

#include "Platform/SystemError.hpp"

namespace tandrel::platform {

// A file or folder that is there but may not be trusted with private data: a link where a real
// entry belongs, the wrong kind of entry, another user's entry, or a folder others may enter.
// It is a SystemError (ELOOP, EINVAL, ENOTDIR, EPERM or EACCES) so that callers which only
// report system failures need no case of their own.
class UntrustedEntryError : public SystemError {
public:
    enum class Reason { symbolicLink, notRegularFile, notFolder, foreignOwner, tooOpen };

    UntrustedEntryError(Reason reason, const std::filesystem::path& path);

    Reason reason() const noexcept { return reason_; }

private:
    Reason reason_;
};

}  // namespace tandrel::platform
