#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "BackendTestSupport.hpp"
#include "TandrelApp/SummaryBackends/SummaryBackendInstallation.hpp"

namespace tandrel {
namespace {

using testing::ServiceStandIn;

// A meeting's transcript through the summary client with the Ollama backend selected, as the
// notes phase of a recorded meeting runs it: the installed backends, no stand-in backend.
TEST(OllamaMeetingNotes, AMeetingGetsExactlyTheServersSummary) {
    const std::string summary = "## Decisions\n- Ship the release on Friday.\n\n## Action items\n- Dana writes the announcement.\n";
    ServiceStandIn ollama({"localhost:11434"}, ServiceStandIn::Scheme::http);
    ollama.serve("/api/chat", ServiceStandIn::Reply::json(nlohmann::json{{"model", "qwen3.5"},
                                                                         {"message", {{"role", "assistant"}, {"content", summary}}},
                                                                         {"done", true}}
                                                              .dump()));
    testing::ClientRunner runner;
    SummaryBackendInstallation::install(runner.main, {});
    const AppConfig config = testing::backendConfig("ollama");

    const std::string transcript = "[00:00] Speaker 1: Shall we ship on Friday?\n[00:04] Speaker 2: Yes, and Dana announces it.";
    EXPECT_EQ(runner.clientSummarize(config, transcript), summary);

    ASSERT_EQ(ollama.hitCount(), 1u);
    const auto body = nlohmann::json::parse(ollama.requests().front().body);
    EXPECT_NE(body["messages"][1]["content"].get<std::string>().find("Shall we ship on Friday?"), std::string::npos)
        << "the transcript reached the server as the user text";
}

}  // namespace
}  // namespace tandrel
