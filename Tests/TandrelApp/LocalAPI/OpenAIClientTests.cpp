// The official OpenAI client for Node, unmodified, against the local API serving a generated GGUF
// model through the real engine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "Concurrency/SystemClock.hpp"
#include "ModelTestSupport/TinyModels.hpp"
#include "TandrelApp/LocalAPI/LocalAPIModelHandler.hpp"
#include "TandrelApp/LocalAPI/LocalAPIServer.hpp"
#include "TandrelApp/LocalLLM/LocalLLMEngine.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

using namespace std::chrono_literals;

TEST(OpenAIClientTest, TheOfficialClientListsTheModelsAndGetsOneCompletion) {
    if (std::system("node --version > /dev/null 2>&1") != 0 || !std::filesystem::exists(TANDREL_OPENAI_PACKAGE)) {
        if (std::getenv("CI") != nullptr) {
            FAIL() << "node or the pinned openai package (scripts/fetch-test-packages) is missing";
        }
        GTEST_SKIP() << "node or the pinned openai package is missing; run scripts/bootstrap";
    }
    testing::TemporaryHome home;
    LocalLLMOption option;
    option.id = "tiny-chat";
    option.label = "Tiny chat";
    option.contextTokens = 256;
    option.filename = "tiny.gguf";
    std::filesystem::create_directories(option.modelURL().parent_path());
    test::writeTinyLlamaModel(option.modelURL());

    const std::string token = "openai-client-token-0123456789abcdefghijklm";
    LocalLLMEngine engine(SystemClock::shared(), 2);
    const auto server = LocalAPIServer::create(std::make_unique<DictationStore>(home.path() / "recorder.db"));
    ASSERT_TRUE(server->setDatabaseAvailability(LocalAPIDatabaseAvailability::available));
    server->setModelHandler(makeLocalAPIModelHandler(server, [option] { return std::vector<LocalLLMOption>{option}; }, engine));
    server->apply(LocalAPIServer::Settings{0, token, false, true});
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (server->boundPort() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_NE(server->boundPort(), 0);

    const std::filesystem::path output = home.path() / "client.out";
    const std::string command = "OPENAI_PACKAGE='" + std::string(TANDREL_OPENAI_PACKAGE) +
                                "' LOCAL_API_BASE_URL='http://127.0.0.1:" + std::to_string(server->boundPort()) +
                                "/v1' LOCAL_API_TOKEN='" + token + "' node '" + TANDREL_OPENAI_CLIENT_SCRIPT + "' > '" +
                                output.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    std::stringstream printed;
    printed << std::ifstream(output).rdbuf();
    ASSERT_EQ(status, 0) << printed.str();

    const nlohmann::json answer = nlohmann::json::parse(printed.str());
    EXPECT_EQ(answer["ids"], nlohmann::json::array({"tiny-chat"}));
    EXPECT_TRUE(answer["id"].get<std::string>().starts_with("chatcmpl-"));
    EXPECT_EQ(answer["model"], "tiny-chat");
    EXPECT_EQ(answer["choices"], 1);
    EXPECT_EQ(answer["finishReason"], "stop");
    EXPECT_EQ(answer["role"], "assistant");
    EXPECT_EQ(answer["contentType"], "string");
    server->stopSynchronously();
}

}  // namespace
}  // namespace tandrel
