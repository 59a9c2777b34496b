#include <gtest/gtest.h>

#include <cstdlib>

#include "PrivacyFilterKit/OpenAIPrivacyFilterRuntime.hpp"
#include "TandrelCore/Paths/AppPaths.hpp"

namespace tandrel {
namespace {

TEST(OpenAIPrivacyFilterRuntimeFiles, TheTokenizerPathCanBeNamedAndTheRestIsInstalled) {
    ::setenv("TANDREL_OPF_TOKENIZER_LIBRARY_PATH", "/opt/opf/libtandrel_opf_tokenizer.so", 1);
    const auto named = OpenAIPrivacyFilterRuntimeFiles::standard();
    EXPECT_EQ(named.tokenizerLibrary, "/opt/opf/libtandrel_opf_tokenizer.so");
    EXPECT_EQ(named.model, AppPaths::modelCacheDirectoryURL() / "openai-privacy-filter" / "model.onnx");

    ::setenv("TANDREL_OPF_TOKENIZER_LIBRARY_PATH", "", 1);
    const auto installed = OpenAIPrivacyFilterRuntimeFiles::standard();
    EXPECT_EQ(installed.tokenizerLibrary.filename(), "libtandrel_opf_tokenizer.so");
    EXPECT_EQ(installed.tokenizerLibrary.parent_path(), installed.onnxRuntimeLibrary.parent_path());
    EXPECT_EQ(installed.onnxRuntimeLibrary.filename(), "libonnxruntime.so.1");
    ::unsetenv("TANDREL_OPF_TOKENIZER_LIBRARY_PATH");
}

}  // namespace
}  // namespace tandrel
