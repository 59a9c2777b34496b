// The local API's chat-completion body: JSON from any client, read into (system, user, model).
#include <cstdint>

#include "Fuzz/Support/FuzzInput.hpp"
#include "TandrelApp/LocalAPI/LocalAPIServer.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tandrel;
    const std::optional<LocalAPIServer::ChatRequest> chat = LocalAPIServer::parseChatRequest(fuzz::textOf(data, size));
    if (!chat) {
        return 0;
    }
    fuzz::require(!chat->user.empty(), "a usable chat request has user text");
    fuzz::require(trimmedWhitespace(chat->user) == chat->user, "the user text is trimmed");
    fuzz::require(!chat->model || !chat->model->empty(), "a named model is never empty");
    return 0;
}
