#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/Support/TaskTestSupport.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyDispatchScope.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyError.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyGateway.hpp"
#include "PrivacyFilterKit/OpenAIPrivacyFilterRuntime.hpp"
#include "Support/PrivacyFilterTestModel.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"
#include "TandrelCore/Support/TestFiles.hpp"

namespace tandrel {
namespace {

using Code = CloudEgressPrivacyError::Code;

class PrivacyFilterModel : public ::testing::Test {
protected:
    void SetUp() override { testing::writePrivacyFilterTestModel(files.model); }

    std::shared_ptr<OpenAIPrivacyFilterRuntime> runtime(OpenAIPrivacyFilterRuntimeFiles given) {
        return std::make_shared<OpenAIPrivacyFilterRuntime>([given] { return given; });
    }

    template <class T>
    static T wait(Task<T> task) {
        return testing::blockingWait(std::move(task), BackgroundPool::shared());
    }

    static Code failure(const std::shared_ptr<PrivacyFilterSpanDetecting>& detector) {
        try {
            wait(CloudEgressPrivacyGateway{detector}.makeOperation()->project({{"transcript", "Alice Johnson"}}));
        } catch (const CloudEgressPrivacyError& error) {
            return error.errorCode();
        }
        ADD_FAILURE() << "projected without a usable filter";
        return Code::inferenceFailed;
    }

    tandrel::testing::TemporaryDirectory folder;
    OpenAIPrivacyFilterRuntimeFiles files = testing::privacyFilterTestFiles(folder.path());
};

TEST_F(PrivacyFilterModel, ProjectsWhatTheClassifierMarksAndRestoresIt) {
    const CloudEgressPrivacyGateway gateway{runtime(files)};
    const auto operation = gateway.makeOperation();
    const std::string nonce = operation->session()->nonce();
    const auto first = wait(operation->project({{"transcript", "Alice Johnson wrote to alice@example.com today."}}));
    const std::string person = "[[PRIVATE_PERSON_1_" + nonce + "]]";
    const std::string email = "[[PRIVATE_EMAIL_1_" + nonce + "]]";
    EXPECT_EQ(first.projection.field("transcript")->text, person + " wrote to " + email + " today.");

    const auto second = wait(operation->project({{"chat_user", "Did Alice Johnson answer Bob?"}}));
    const std::string bob = "[[PRIVATE_PERSON_2_" + nonce + "]]";
    EXPECT_EQ(second.projection.field("chat_user")->text, "Did " + person + " answer " + bob + "?");

    const auto& session = *second.session;
    EXPECT_EQ(session.restore("Summary: " + person + " mailed " + email + "; " + bob + " replied.", PrivacyRestorationMode::exact,
                              allPrivacyLabels()),
              "Summary: Alice Johnson mailed alice@example.com; Bob replied.");
    EXPECT_THROW(session.restore(person + " met [[PRIVATE_PERSON_3_" + nonce + "]]", PrivacyRestorationMode::exact, allPrivacyLabels()),
                 CloudEgressPrivacyError);
}

TEST_F(PrivacyFilterModel, JoinsASpanAcrossModelWindowsAndKeepsSecretsOutOfNotes) {
    files.maxSequenceLength = 1;
    const auto detector = runtime(files);
    const auto spans = detector->detectSpansNow({"x Alice Johnson y sk-test-123 GB29NWBK60161331926819", ""}, {});
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0], (std::vector<PrivacyFilterSpan>{{2, 15, PrivacyLabel::privatePerson},
                                                        {18, 29, PrivacyLabel::secret},
                                                        {30, 52, PrivacyLabel::accountNumber}}));
    EXPECT_TRUE(spans[1].empty());

    const auto projection = wait(CloudEgressPrivacyGateway{detector}.makeOperation()->project(
        {{"transcript", "key sk-test-123 from GB29NWBK60161331926819 for Alice Johnson"}}));
    const auto& manifest = projection.projection.placeholderManifest.placeholders;
    ASSERT_EQ(manifest.size(), 3u);
    const std::string answer = manifest[0] + " " + manifest[1] + " " + manifest[2];
    EXPECT_EQ(projection.session->restore(answer, PrivacyRestorationMode::exactKnownOnly, restorableIntoNotesPrivacyLabels()),
              manifest[0] + " " + manifest[1] + " Alice Johnson");
}

TEST_F(PrivacyFilterModel, WithoutAnyOfItsComponentsEveryProjectionFailsClosed) {
    auto noModel = files;
    noModel.model = folder.path() / "absent.onnx";
    EXPECT_EQ(failure(runtime(noModel)), Code::modelUnavailable);

    auto noTokenizer = files;
    noTokenizer.tokenizerLibrary = folder.path() / "libtandrel_opf_tokenizer.so";
    EXPECT_EQ(failure(runtime(noTokenizer)), Code::modelUnavailable);

    auto otherTokenizer = files;
    otherTokenizer.tokenizerLibrary = OTHER_ABI_TOKENIZER;
    EXPECT_EQ(failure(runtime(otherTokenizer)), Code::modelUnavailable);

    auto noRuntime = files;
    noRuntime.onnxRuntimeLibrary = folder.path() / "libonnxruntime.so.1";
    EXPECT_EQ(failure(runtime(noRuntime)), Code::modelUnavailable);

    auto notAModel = files;
    notAModel.model = folder.path() / "garbage.onnx";
    testing::writeTextFile(notAModel.model, "not a model");
    EXPECT_EQ(failure(runtime(notAModel)), Code::modelUnavailable);

    // A tokenizer failure on a text is an inference failure, not a silent pass.
    EXPECT_EQ([&] {
        try {
            wait(CloudEgressPrivacyGateway{runtime(files)}.makeOperation()->project({{"t", "FAIL"}}));
        } catch (const CloudEgressPrivacyError& error) {
            return error.errorCode();
        }
        return Code::modelUnavailable;
    }(), Code::inferenceFailed);
}

TEST_F(PrivacyFilterModel, TheProductionGatewayFailsClosedWhereNothingIsInstalled) {
    const tandrel::testing::TemporaryHome home;
    EXPECT_EQ(failure(CloudEgressPrivacyGateway::production().detector), Code::modelUnavailable);
}

TEST_F(PrivacyFilterModel, AModelInstalledAfterAFailedLoadIsUsedWithoutARestart) {
    std::filesystem::remove(files.model);
    const auto detector = runtime(files);
    EXPECT_EQ(failure(detector), Code::modelUnavailable);
    testing::writePrivacyFilterTestModel(files.model);
    EXPECT_EQ(detector->detectSpansNow({"Bob"}, {}).at(0), (std::vector<PrivacyFilterSpan>{{0, 3, PrivacyLabel::privatePerson}}));
}

// A stand-in for a cloud model provider: counts every request that reaches it.
class CloudStandIn {
public:
    CloudStandIn() {
        server_.Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
            ++requests_;
            lastBody_ = request.body;
            response.set_content(R"({"output_text":"ok"})", "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~CloudStandIn() {
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1/responses"; }
    int port() const { return port_; }
    int requests() const { return requests_; }
    std::string lastBody() const { return lastBody_; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<int> requests_{0};
    std::string lastBody_;
};

// The path of a cloud summary through the privacy boundary: project the inputs, bind the permit,
// check the request at the boundary, send it.
Task<void> sendUnderPermit(CloudEgressRequest request, int port) {
    CloudEgressPrivacyDispatchScope::validateRemoteDispatch(request);
    httplib::Client client("127.0.0.1", port);
    const auto result = client.Post("/v1/responses", *request.body, "application/json");
    if (!result) {
        throw std::runtime_error("the stand-in did not answer");
    }
    co_return;
}

Task<void> cloudSummary(CloudEgressPrivacyGateway gateway, std::string transcript, const CloudStandIn* cloud) {
    std::vector<CloudEgressPrivacyField> fields;
    fields.push_back({"transcript", std::move(transcript)});
    fields.push_back({"meeting_title", "Weekly"});
    const auto projection = co_await gateway.makeOperation()->project(std::move(fields));
    nlohmann::json document;
    document["input"] = projection.projection.field("meeting_title")->text + "\n" + projection.projection.field("transcript")->text;
    CloudEgressRequest request;
    request.url = cloud->url();
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = document.dump();
    co_await CloudEgressPrivacyDispatchScope::withPermit(CloudEgressPrivacyDispatchPermit(projection),
                                                         sendUnderPermit(std::move(request), cloud->port()));
}

TEST_F(PrivacyFilterModel, ACloudSummaryWithoutTheModelSendsNothing) {
    const CloudStandIn cloud;
    auto absent = files;
    absent.model = folder.path() / "absent.onnx";
    try {
        wait(cloudSummary(CloudEgressPrivacyGateway{runtime(absent)}, "Alice Johnson: hello", &cloud));
        ADD_FAILURE() << "the summary was sent";
    } catch (const CloudEgressPrivacyError& error) {
        EXPECT_EQ(error.errorCode(), Code::modelUnavailable);
    }
    EXPECT_EQ(cloud.requests(), 0);

    // With the model the same path reaches the stand-in, carrying placeholders only.
    wait(cloudSummary(CloudEgressPrivacyGateway{runtime(files)}, "Alice Johnson: hello", &cloud));
    EXPECT_EQ(cloud.requests(), 1);
    EXPECT_EQ(cloud.lastBody().find("Alice"), std::string::npos) << cloud.lastBody();
    EXPECT_NE(cloud.lastBody().find("[[PRIVATE_PERSON_1_"), std::string::npos) << cloud.lastBody();
}

}  // namespace
}  // namespace tandrel
