#include "Platform/Accessibility/SharedAccessibilityTree.hpp"

namespace tandrel::platform {

SharedAccessibilityTree::SharedAccessibilityTree(std::chrono::milliseconds callTimeout)
    : connect_([callTimeout] { return connectAccessibilityTree(callTimeout); }) {}

}  // namespace tandrel::platform
