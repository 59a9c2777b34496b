#include "TandrelApp/AudioCapture/CoreAudioRealtimeByteSink.hpp"

#include <string_view>

#include "Platform/Files/Files.hpp"

namespace tandrel {

std::size_t POSIXCoreAudioRealtimeByteSink::write(std::span<const std::byte> bytes) {
    if (bytes.empty()) {
        return 0;
    }
    // Interrupted and partial writes are continued, so a slot is never left half on disk.
    platform::Files::writeEverything(descriptor_,
                                     std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file_);
    return bytes.size();
}

}  // namespace tandrel
