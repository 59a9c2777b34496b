#pragma once

#include <filesystem>
#include <memory>

namespace tandrel {

class DictationCoordinator;
class DictationCoordinatorEnvironment;

// The dictation coordinator of the running application: the route-aware microphone recorder on
// the sound server, its route controller, output ducking with its crash record in `supportFolder`,
// MPRIS media pause, the X server's key events, and for streaming dictation a microphone recorder
// of its own per session.
std::shared_ptr<DictationCoordinator> makeProductionDictationCoordinator(DictationCoordinatorEnvironment& app,
                                                                         const std::filesystem::path& supportFolder);

}  // namespace tandrel
