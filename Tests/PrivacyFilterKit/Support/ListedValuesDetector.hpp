#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PrivacyFilterKit/PrivacyFilterSpanDetecting.hpp"

namespace tandrel::testing {

// A detector that finds the listed values wherever they occur, or fails as told. Records the
// texts of each call. Not thread-safe; tests use it from one task at a time.
class ListedValuesDetector final : public PrivacyFilterSpanDetecting {
public:
    std::vector<std::pair<std::string, PrivacyLabel>> values;
    std::function<void()> failure;  // thrown from when set
    int extraResults = 0;           // lists beyond one per text, or fewer when negative
    std::optional<std::size_t> onlyText;  // finds values in this text of each call only
    std::vector<std::vector<std::string>> calls;

    Task<std::vector<std::vector<PrivacyFilterSpan>>> detectSpans(std::vector<std::string> texts) override {
        calls.push_back(texts);
        if (failure) {
            failure();
        }
        std::vector<std::vector<PrivacyFilterSpan>> result;
        for (std::size_t index = 0; index < texts.size(); ++index) {
            const std::string& text = texts[index];
            std::vector<PrivacyFilterSpan> spans;
            for (const auto& [value, label] : values) {
                if (onlyText && *onlyText != index) {
                    break;
                }
                for (auto at = text.find(value); at != std::string::npos; at = text.find(value, at + 1)) {
                    spans.push_back({at, at + value.size(), label});
                }
            }
            result.push_back(std::move(spans));
        }
        for (int i = 0; i < extraResults; ++i) {
            result.emplace_back();
        }
        for (int i = 0; i > extraResults && !result.empty(); --i) {
            result.pop_back();
        }
        co_return result;
    }
};

}  // namespace tandrel::testing
