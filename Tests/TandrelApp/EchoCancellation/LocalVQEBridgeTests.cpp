#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

#include "TandrelApp/EchoCancellation/LocalVQEBridge.h"

namespace tandrel {
namespace {

struct ContextDeleter {
    void operator()(tandrel_localvqe_context* context) const { tandrel_localvqe_destroy(context); }
};
using Context = std::unique_ptr<tandrel_localvqe_context, ContextDeleter>;

struct Created {
    Context context;
    std::string error;
};

Created create(const char* model, const char* library, int threads = 2) {
    char error[2048] = {};
    Context context(tandrel_localvqe_create(model, library, threads, error, sizeof error));
    return {std::move(context), error};
}

// Reads what the stand-in last saw through a second handle on the already loaded library.
template <typename Function>
Function standIn(const char* name) {
    void* library = dlopen(LOCALVQE_STANDIN, RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(library, nullptr);
    auto function = reinterpret_cast<Function>(dlsym(library, name));
    dlclose(library);
    return function;
}

TEST(LocalVQEBridge, CreateFailuresNameTheirCause) {
    struct Case {
        const char* name;
        const char* model;
        const char* library;
        std::string error;
    };
    const std::vector<Case> cases{
        {"empty model", "", "/no/such/library.so", "LocalVQE model path is empty"},
        {"null model", nullptr, LOCALVQE_STANDIN, "LocalVQE model path is empty"},
        {"library missing", "model.gguf", "/no/such/library.so", "Could not load LocalVQE library at /no/such/library.so: "},
        {"default library", "model.gguf", "", "Could not load LocalVQE library at liblocalvqe.so: "},
        {"symbols missing", "model.gguf", LOCALVQE_STANDIN_MISSING, "LocalVQE symbol not found: localvqe_last_error ("},
        {"bad configuration", "bad-config", LOCALVQE_STANDIN, "Could not configure LocalVQE options (status 7)"},
        {"model refused", "no-model", LOCALVQE_STANDIN, "LocalVQE failed to load model"},
    };
    for (const auto& c : cases) {
        const Created created = create(c.model, c.library);
        EXPECT_EQ(created.context, nullptr) << c.name;
        EXPECT_EQ(created.error.substr(0, c.error.size()), c.error) << c.name;
    }
    EXPECT_EQ(dlopen(LOCALVQE_STANDIN_MISSING, RTLD_NOW | RTLD_NOLOAD), nullptr) << "a failed create closes the library";

    char untouched[4] = {'x', 'x', 'x', 0};
    EXPECT_EQ(tandrel_localvqe_create("", nullptr, 2, untouched, 0), nullptr);
    EXPECT_EQ(std::string(untouched), "xxx") << "a buffer of size 0 receives nothing";
    EXPECT_EQ(tandrel_localvqe_create("", nullptr, 2, nullptr, 64), nullptr);
    char small[8] = {};
    tandrel_localvqe_create("", nullptr, 2, small, sizeof small);
    EXPECT_EQ(std::string(small), "LocalVQ") << "truncated and terminated";
}

TEST(LocalVQEBridge, ConfiguresThreadsOnlyWhenAsked) {
    for (const auto& [threads, expected] : std::vector<std::pair<int, int>>{{2, 2}, {0, -1}}) {
        const Created created = create("model.gguf", LOCALVQE_STANDIN, threads);
        ASSERT_NE(created.context, nullptr) << created.error;
        EXPECT_EQ(standIn<int (*)()>("standin_last_threads")(), expected) << threads;
        EXPECT_EQ(std::string(standIn<const char* (*)()>("standin_last_backend")()), "CPU");
    }
}

TEST(LocalVQEBridge, GuardsFramesAndKeepsTheLastError) {
    const Created created = create("model.gguf", LOCALVQE_STANDIN);
    ASSERT_NE(created.context, nullptr) << created.error;
    auto* context = created.context.get();
    EXPECT_EQ(tandrel_localvqe_hop_length(context), 256);
    EXPECT_EQ(tandrel_localvqe_sample_rate(context), 16000);
    EXPECT_STREQ(tandrel_localvqe_last_error(context), "");

    std::vector<float> mic(256, 0.5F);
    std::vector<float> reference(256, 0.1F);
    std::vector<float> out(256, 0.0F);
    EXPECT_EQ(tandrel_localvqe_process_frame_f32(context, mic.data(), reference.data(), 255, out.data()), -101);
    EXPECT_STREQ(tandrel_localvqe_last_error(context), "LocalVQE frame size must match hop length");
    EXPECT_EQ(tandrel_localvqe_process_frame_f32(context, mic.data(), nullptr, 256, out.data()), -102);
    EXPECT_STREQ(tandrel_localvqe_last_error(context), "LocalVQE frame pointers must be non-null");
    EXPECT_EQ(tandrel_localvqe_process_frame_f32(context, mic.data(), reference.data(), 256, out.data()), 0);
    EXPECT_EQ(out, mic);
    EXPECT_STREQ(tandrel_localvqe_last_error(context), "") << "a good frame clears the error";

    mic[0] = 5.0F;
    EXPECT_EQ(tandrel_localvqe_process_frame_f32(context, mic.data(), reference.data(), 256, out.data()), 5);
    EXPECT_STREQ(tandrel_localvqe_last_error(context), "stand-in refused the frame");
    EXPECT_EQ(tandrel_localvqe_process_frame_f32(context, mic.data(), reference.data(), 255, out.data()), -101);
    tandrel_localvqe_reset(context);
    EXPECT_STRNE(tandrel_localvqe_last_error(context), "LocalVQE frame size must match hop length") << "reset clears it";
}

TEST(LocalVQEBridge, NullContextIsHarmless) {
    float sample = 0;
    EXPECT_EQ(tandrel_localvqe_process_frame_f32(nullptr, &sample, &sample, 1, &sample), -100);
    EXPECT_STREQ(tandrel_localvqe_last_error(nullptr), "LocalVQE context is null");
    EXPECT_EQ(tandrel_localvqe_hop_length(nullptr), 0);
    EXPECT_EQ(tandrel_localvqe_sample_rate(nullptr), 0);
    tandrel_localvqe_reset(nullptr);
    tandrel_localvqe_destroy(nullptr);
}

}  // namespace
}  // namespace tandrel
