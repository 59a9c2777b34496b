#include "TandrelApp/ScreenContext/ScreenContextSession.hpp"

#include "Platform/Process/ProcessProgram.hpp"
#include "Platform/X11/XDisplayProbe.hpp"
#include "Platform/X11/XWindowReader.hpp"

namespace tandrel {

ScreenContextDesktop screenContextDesktopOfThisSession(platform::SharedAccessibilityTree& accessibility,
                                                        std::function<std::optional<std::string>(std::int32_t)> bundleIDOfProcess) {
    ScreenContextDesktop desktop;
    desktop.accessibility = &accessibility;
    desktop.frontmostApplication = [&accessibility, bundleIDOfProcess = std::move(bundleIDOfProcess)]()
        -> std::optional<ScreenContextApplication> {
        // A connection per reading: the X server may come and go while the app runs.
        const auto reader = platform::XWindowReader::open();
        if (!reader) {
            return std::nullopt;
        }
        const auto active = reader->activeWindow();
        const auto window = active ? reader->window(*active) : std::nullopt;
        if (!window || !window->processID) {
            return std::nullopt;
        }
        ScreenContextApplication application;
        application.processIdentifier = *window->processID;
        application.bundleID = bundleIDOfProcess ? bundleIDOfProcess(application.processIdentifier) : std::nullopt;
        application.localizedName = accessibility.with([&](platform::AccessibilityTree* tree) -> std::optional<std::string> {
            if (tree == nullptr) {
                return std::nullopt;
            }
            const auto root = tree->application(application.processIdentifier);
            return root ? tree->text(*root, platform::AccessibleText::name) : std::nullopt;
        });
        if (!application.localizedName) {
            application.localizedName = platform::processProgramName(application.processIdentifier);
        }
        return application;
    };
    return desktop;
}

bool screenContextScreenReadable() { return platform::probeXDisplay().screenReadable; }

}  // namespace tandrel
