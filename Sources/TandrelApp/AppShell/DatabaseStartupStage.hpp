#pragma once

namespace tandrel {

// The stages of one library start-up attempt, in the order in which they run.
enum class DatabaseStartupStage { preparation, voiceNoteRecovery, staleRecovery, artifactProtectionAndGC, initialSnapshot };

}  // namespace tandrel
