#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::platform {

// One address-book card of a vCard file.
struct ContactCard {
    std::string identifier;                  // UID, else the file's path
    std::optional<std::string> formattedName;  // FN
    std::vector<std::string> emails;         // EMAIL values as written
    std::optional<std::string> photo;        // PHOTO bytes (inline base64 or a data: URI)

    bool operator==(const ContactCard&) const = default;
};

// The user's address books as folders of vCard files (one folder per book under a root, one or
// more cards per .vcf file). Stateless apart from its roots; any thread.
class ContactFolders {
public:
    explicit ContactFolders(std::vector<std::filesystem::path> roots);

    const std::vector<std::filesystem::path>& roots() const { return roots_; }
    // Contacts access stands for "some root can be listed".
    bool isReadable() const;
    // The cards with an e-mail address equal to `address` without regard to letter case, in file
    // order. Throws SystemError when a root cannot be listed or a card file cannot be read.
    std::vector<ContactCard> cardsWithAddress(const std::string& address) const;

    // The cards of one vCard text; cards without UID take `fallbackIdentifier`.
    static std::vector<ContactCard> parse(const std::string& text, const std::string& fallbackIdentifier);

private:
    std::vector<std::filesystem::path> roots_;
};

}  // namespace tandrel::platform
