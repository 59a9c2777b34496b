#pragma once

#include <string>

namespace tandrel {

// The public model-hosting service that pinned model files come from. Its base address is a
// setting; tests point it at a stand-in on loopback. Thread-safe.
class ModelHostingService {
public:
    ModelHostingService() = delete;
    // "https://huggingface.co" unless set.
    static std::string baseAddress();
    static void setBaseAddress(std::string address);
    // The host of the base address ("huggingface.co").
    static std::string host();
    // The host part of an absolute URL, without user information or port; empty when none.
    static std::string hostOf(const std::string& url);
};

}  // namespace tandrel
