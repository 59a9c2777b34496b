#include "TandrelApp/Application/AppController.hpp"

namespace tandrel {

Task<std::string> AppController::summarizeWithLocalFallback(MeetingSummaryDispatchInputs inputs, AppConfig config,
                                                            MeetingProcessingAuthorization authorization,
                                                            MeetingProcessingConfigProvider currentConfig)
{
    return tandrel::summarizeWithLocalFallback(std::move(inputs), std::move(config), std::move(authorization), std::move(currentConfig));
}

}  // namespace tandrel
