#pragma once

namespace tandrel {

// Registers the library views' drawn items for QML ("import Velloro.Library"); once per process.
void registerLibraryViewTypes();

}  // namespace tandrel
