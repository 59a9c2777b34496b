#include "TandrelApp/AudioCapture/RecorderTypeName.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace tandrel {

std::string recorderTypeName(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                                &std::free);
    std::string name = status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
    if (const auto separator = name.rfind("::"); separator != std::string::npos) {
        name.erase(0, separator + 2);
    }
    return name;
}

}  // namespace tandrel
