#pragma once

#include <filesystem>
#include <optional>

#include "TandrelApp/KnowledgeBase/CorvIntegration.hpp"

namespace tandrel {

class AppController;

// The knowledge-base integration's inputs from the controller: its settings, the folder of its
// library, the library's finished meetings (read on the background pool) and the space id,
// saved through the controller. The controller outlives the integration.
CorvIntegration::Inputs appCorvIntegrationInputs(AppController& controller);

// The server program an installation ships, <prefix>/lib/tandrel/corv/corv for a program in
// <prefix>/bin; none when the running program is unknown.
std::optional<std::filesystem::path> shippedCorvBinary(const std::optional<std::filesystem::path>& runningExecutable);

}  // namespace tandrel
