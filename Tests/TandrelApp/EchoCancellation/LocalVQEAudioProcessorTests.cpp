#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>

#include <fstream>
#include <future>
#include <latch>
#include <thread>
#include <vector>

#include "ModelHostStandIn.hpp"
#include "Platform/Files/Files.hpp"
#include "TandrelApp/EchoCancellation/LocalVQE.hpp"
#include "TandrelApp/LocalSpeechEngines/DownloadError.hpp"
#include "TandrelApp/ModelArtifacts/AuthenticatedModelArtifactError.hpp"
#include "TandrelApp/ModelArtifacts/ModelStoreFiles.hpp"
#include "TandrelCore/Support/TemporaryDirectory.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using testing::ModelHostStandIn;

template <typename Body>
std::string messageOf(Body&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "(no error)";
}

void writeFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string sha256Of(const fs::path& file) {
    const platform::FileDescriptor in = platform::Files::open(file, O_RDONLY);
    return model_store::sha256Hex(in.get(), {});
}

TEST(LocalVQEAudioProcessor, CleansFramesThroughTheLibrary) {
    LocalVQEAudioProcessor processor("model.gguf", LOCALVQE_STANDIN, 2);
    EXPECT_EQ(processor.name(), "localvqe");
    EXPECT_EQ(processor.frameSize(), 256);
    EXPECT_EQ(processor.sampleRate(), 16000);
    std::vector<float> mic(256, 0.25F);
    EXPECT_EQ(processor.processFrame(mic, std::vector<float>(256, 0.5F)), mic);
    EXPECT_EQ(messageOf([&] { processor.processFrame(mic, std::vector<float>(255, 0.5F)); }),
              "LocalVQE frame processing failed: expected 256 samples, got mic=256, reference=255");
    mic[0] = 5.0F;
    EXPECT_EQ(messageOf([&] { processor.processFrame(mic, mic); }),
              "LocalVQE frame processing failed: stand-in refused the frame");
    processor.reset();
    mic[0] = 0.0F;
    EXPECT_EQ(processor.processFrame(mic, mic), mic) << "the same context goes on after a reset";
}

TEST(LocalVQEAudioProcessor, RefusesRuntimesItCannotDrive) {
    EXPECT_EQ(messageOf([] { LocalVQEAudioProcessor("model.gguf", LOCALVQE_STANDIN_48K, 2); }),
              "LocalVQE runtime reported unsupported sampleRate=48000, hopLength=480");
    EXPECT_EQ(messageOf([] { LocalVQEAudioProcessor("no-model", LOCALVQE_STANDIN, 2); }),
              "LocalVQE failed to load: LocalVQE failed to load model");
}

TEST(LocalVQELibraryLocator, ExplicitPathOrTheInstallationsCandidates) {
    testing::TemporaryDirectory prefix;
    const fs::path executable = prefix / "bin/tandrel";
    const auto candidates = LocalVQELibraryLocator::candidateURLs(executable);
    ASSERT_EQ(candidates.size(), 9U);
    EXPECT_EQ(candidates[0], prefix.path() / "bin/liblocalvqe.so");
    EXPECT_EQ(candidates[3], prefix.path() / "lib/tandrel/liblocalvqe.so");
    EXPECT_EQ(candidates[8], prefix.path() / "lib/liblocalvqe_shared.so");

    std::string tried;
    for (const auto& candidate : candidates) {
        tried += (tried.empty() ? "" : ", ") + candidate.string();
    }
    EXPECT_EQ(messageOf([&] { LocalVQELibraryLocator::resolve(std::nullopt, executable); }),
              "LocalVQE library not found in: " + tried);
    EXPECT_EQ(messageOf([&] { LocalVQELibraryLocator::resolve(std::string("/no/lib.so"), executable); }),
              "LocalVQE library not found in: /no/lib.so");
    writeFile(candidates[4], "x");
    EXPECT_EQ(LocalVQELibraryLocator::resolve(std::string(), executable), candidates[4]) << "an empty override is no override";
    EXPECT_EQ(LocalVQELibraryLocator::resolve(std::string(LOCALVQE_STANDIN), executable), fs::path(LOCALVQE_STANDIN));
}

// The model store against a stand-in host serving a fixture model whose pin the test makes.
class LocalVQEModelStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("TANDREL_LOCALVQE_MODEL_PATH");
        writeFile(folder / "fixture.gguf", modelBytes);
        store.artifact = LocalVQEModelStore::pinnedArtifact();
        store.artifact.commit = std::string(40, 'a');
        store.artifact.byteCount = static_cast<std::int64_t>(modelBytes.size());
        store.artifact.sha256 = sha256Of(folder / "fixture.gguf");
        store.cacheDirectory = folder / "support/Models/localvqe";
        store.coordinator = &coordinator;
        store.transferAddress = host.url(path);
    }
    void TearDown() override { ::unsetenv("TANDREL_LOCALVQE_MODEL_PATH"); }

    const std::string path = "/LocalAI-io/LocalVQE/resolve/model.gguf";
    const std::string modelBytes = "GGUF stand-in model";
    testing::TemporaryDirectory folder;
    ModelHostStandIn host;
    LocalVQEDownloadCoordinator coordinator;
    LocalVQEModelStore store;
};

TEST_F(LocalVQEModelStoreTest, DownloadsOnceAndThenUsesTheVerifiedCopy) {
    EXPECT_EQ(messageOf([&] { store.resolveModelURL(false); }),
              "LocalVQE model not found at " + (store.cacheDirectory / ".authenticated" / store.artifact.commit /
                                                "localvqe-v1.2-1.3M-f32.gguf").string());
    host.serve(path, ModelHostStandIn::Reply::ok(modelBytes));
    std::latch start(2);
    auto load = [&] {
        start.arrive_and_wait();
        return store.resolveModelURL(true);
    };
    auto first = std::async(std::launch::async, load);
    auto second = std::async(std::launch::async, load);
    const fs::path model = first.get();
    EXPECT_EQ(second.get(), model);
    EXPECT_EQ(model, store.readyCopyURL());
    EXPECT_EQ(host.requestCount(path), 1U) << "two concurrent loads make one request";
    EXPECT_EQ(store.resolveModelURL(true), model);
    EXPECT_EQ(host.requestCount(path), 1U);
}

TEST_F(LocalVQEModelStoreTest, RefusesADownloadThatIsNotThePinnedFile) {
    host.serve(path, ModelHostStandIn::Reply::ok("GGUF stand-in modeL"));
    EXPECT_THROW(store.resolveModelURL(true), AuthenticatedModelArtifactError);
    EXPECT_FALSE(fs::exists(store.readyCopyURL())) << "a mismatching file is not installed";
    host.serve(path, ModelHostStandIn::Reply::ok(modelBytes));
    EXPECT_EQ(store.resolveModelURL(true), store.readyCopyURL()) << "a failure is not remembered";
}

TEST_F(LocalVQEModelStoreTest, HttpFailureNamesStatusAndFile) {
    host.serve(path, ModelHostStandIn::Reply::withStatus(404));
    EXPECT_EQ(messageOf([&] { store.resolveModelURL(true); }), "HTTP 404 downloading localvqe-v1.2-1.3M-f32.gguf");
    EXPECT_FALSE(fs::exists(store.readyCopyURL()));
}

TEST_F(LocalVQEModelStoreTest, OverrideAndShippedCopyAreVerifiedAndNeverFallBack) {
    ::setenv("TANDREL_LOCALVQE_MODEL_PATH", (folder / "missing.gguf").c_str(), 1);
    EXPECT_EQ(messageOf([&] { store.resolveModelURL(true); }),
              "LocalVQE model not found at " + (folder / "missing.gguf").string());
    ::setenv("TANDREL_LOCALVQE_MODEL_PATH", (folder / "fixture.gguf").c_str(), 1);
    EXPECT_EQ(store.resolveModelURL(true), folder / "fixture.gguf");
    ::setenv("TANDREL_LOCALVQE_MODEL_PATH", "", 1);

    store.bundledModelURL = folder / "shipped.gguf";
    writeFile(*store.bundledModelURL, "GGUF stand-in MODEL");
    EXPECT_THROW(store.resolveModelURL(true), AuthenticatedModelArtifactError);
    writeFile(*store.bundledModelURL, modelBytes);
    EXPECT_EQ(store.resolveModelURL(true), *store.bundledModelURL);
    EXPECT_EQ(host.requestCount(path), 0U) << "a shipped copy is never downloaded over";
}

TEST(LocalVQEDownloadCoordinator, ConcurrentCallersShareOneOutcome) {
    LocalVQEDownloadCoordinator coordinator;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> runs = 0;
    auto failing = [&]() -> fs::path {
        ++runs;
        released.wait();
        throw std::runtime_error("transfer failed");
    };
    auto first = std::async(std::launch::async, [&] { return messageOf([&] { coordinator.resolve(failing); }); });
    while (runs == 0) {
        std::this_thread::yield();
    }
    auto second = std::async(std::launch::async, [&] { return messageOf([&] { coordinator.resolve(failing); }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release.set_value();
    EXPECT_EQ(first.get(), "transfer failed");
    EXPECT_EQ(second.get(), "transfer failed");
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(coordinator.resolve([] { return fs::path("/fresh"); }), "/fresh") << "a new call after the end starts afresh";
}

}  // namespace
}  // namespace tandrel
