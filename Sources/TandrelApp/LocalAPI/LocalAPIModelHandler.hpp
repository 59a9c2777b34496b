#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "TandrelApp/LocalAPI/LocalAPIServer.hpp"
#include "TandrelApp/LocalLLM/LocalLLMCatalog.hpp"

namespace tandrel {

class LocalLLMEngine;

// The downloaded local models, in catalogue order.
using LocalAPIDownloadedModels = std::function<std::vector<LocalLLMOption>()>;

// The model handler: lists the downloaded models and answers a chat with the requested model, else
// the default one, else the first downloaded, on `engine`. Its operations run on the request's
// task, off the main thread; they hold the server only weakly (the server holds the handler) and
// refuse once the request's lease has lapsed.
LocalAPIModelHandler makeLocalAPIModelHandler(std::weak_ptr<LocalAPIServer> server, LocalAPIDownloadedModels downloaded,
                                              LocalLLMEngine& engine);

}  // namespace tandrel
