// Setting changes the controller makes as part of its own work, each one write of the write path.
#include "TandrelApp/Application/AppController.hpp"

namespace tandrel {

bool AppController::selectDictationInputDeviceUID(const std::optional<std::string>& uid)
{
    return updateConfig([&](AppConfig& config) { config.dictationInputDeviceUID = uid; });
}

bool AppController::saveIndicatorPosition(double x, double y)
{
    // A drop is a custom place even when it lands on one of the fixed ones.
    return updateConfig([&](AppConfig& config) {
        config.indicatorAnchor = IndicatorAnchor::custom;
        config.indicatorOrigin = CGPointCodable{x, y};
    });
}

bool AppController::completeOnboarding(const OnboardingCompletion& completion)
{
    return updateConfig([&](AppConfig& config) { completion.apply(config); });
}

}  // namespace tandrel
