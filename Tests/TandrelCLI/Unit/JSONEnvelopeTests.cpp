#include <gtest/gtest.h>

#include <sstream>

#include "TandrelCLI/JSONOutputError.hpp"
#include "TandrelCLI/PrettyJSON.hpp"
#include "TandrelCLI/SuccessEnvelope.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"

namespace tandrel {
namespace {

TEST(PrettyJSON, WritesSortedKeysWithTwoSpaceIndentAndSpacedColons) {
    const nlohmann::json value = {
        {"zeta", nlohmann::json::array({1, "a/b", true})},
        {"alpha", {{"nested", nlohmann::json::object()}, {"empty", nlohmann::json::array()}}},
        {"Mixed", "caf\xC3\xA9 \"quoted\" \\ tab\t"},
    };
    EXPECT_EQ(prettyJSON(value),
              "{\n"
              "  \"Mixed\" : \"caf\xC3\xA9 \\\"quoted\\\" \\\\ tab\\t\",\n"
              "  \"alpha\" : {\n"
              "    \"empty\" : [],\n"
              "    \"nested\" : {}\n"
              "  },\n"
              "  \"zeta\" : [\n"
              "    1,\n"
              "    \"a\\/b\",\n"
              "    true\n"
              "  ]\n"
              "}");
}

TEST(PrettyJSON, WritesNumbersInTheirShortestForm) {
    const std::vector<std::pair<nlohmann::json, std::string>> cases{
        {60.0, "60"},         {1800.5, "1800.5"}, {0.1, "0.1"},        {-2.25, "-2.25"},
        {1e-7, "1e-07"},      {42, "42"},         {-9007199254740993LL, "-9007199254740993"},
        {std::int32_t{0}, "0"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(prettyJSON(value), text);
    }
}

TEST(PrettyJSON, FailsForValuesWithoutAJSONForm) {
    for (const nlohmann::json& value : {nlohmann::json(std::numeric_limits<double>::infinity()),
                                        nlohmann::json({{"title", std::string("bad \xFF byte")}}),
                                        nlohmann::json::array({std::nan("")})}) {
        EXPECT_THROW(prettyJSON(value), JSONOutputError);
    }
}

TEST(SuccessEnvelope, PrintsTheEnvelopeBytesWithMetadataAndATrailingNewline) {
    std::ostringstream out;
    const CommandResult result{"tandrel-cli meetings list", nlohmann::json::array({{{"id", 3}}}),
                               "/home/me/.local/share/Velloro/recorder.db", {}};
    emitSuccess(out, result, [] { return *parseISO8601("2025-05-01T10:00:00Z"); });
    EXPECT_EQ(out.str(),
              "{\n"
              "  \"command\" : \"tandrel-cli meetings list\",\n"
              "  \"data\" : [\n"
              "    {\n"
              "      \"id\" : 3\n"
              "    }\n"
              "  ],\n"
              "  \"meta\" : {\n"
              "    \"dbPath\" : \"\\/home\\/me\\/.local\\/share\\/Velloro\\/recorder.db\",\n"
              "    \"generatedAt\" : \"2025-05-01T10:00:00Z\",\n"
              "    \"schemaVersion\" : 1,\n"
              "    \"warnings\" : []\n"
              "  },\n"
              "  \"ok\" : true\n"
              "}\n");
}

TEST(SuccessEnvelope, WritesNothingWhenThePayloadCannotBeEncodedAndReportsAFailedWrite) {
    std::ostringstream out;
    const CommandResult unencodable{"tandrel-cli meetings get", {{"durationSeconds", std::nan("")}}, "/db", {"w"}};
    EXPECT_THROW(emitSuccess(out, unencodable), JSONOutputError);
    EXPECT_EQ(out.str(), "");

    std::ostringstream closed;
    closed.setstate(std::ios::badbit);
    EXPECT_THROW(emitJSON(closed, nlohmann::json::object()), JSONOutputError);
}

}  // namespace
}  // namespace tandrel
