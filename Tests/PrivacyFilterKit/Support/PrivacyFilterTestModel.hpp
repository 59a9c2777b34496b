#pragma once

#include <filesystem>

#include "PrivacyFilterKit/OpenAIPrivacyFilterRuntime.hpp"

namespace tandrel::testing {

// A token classifier over the stand-in tokenizer's ids whose classes are fixed by construction:
// "Alice" begins and "Johnson" ends a person, "Bob" is a person on his own,
// "alice@example.com" an e-mail address, "sk-test-123" a secret and the IBAN an account number;
// every other token is outside.
void writePrivacyFilterTestModel(const std::filesystem::path& file);

// The runtime, the generated model in `folder` and the stand-in tokenizer.
OpenAIPrivacyFilterRuntimeFiles privacyFilterTestFiles(const std::filesystem::path& folder);

}  // namespace tandrel::testing
