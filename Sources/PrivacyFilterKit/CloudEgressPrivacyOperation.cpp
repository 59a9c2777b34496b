#include "PrivacyFilterKit/CloudEgressPrivacyOperation.hpp"

#include <algorithm>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/SystemClock.hpp"
#include "PrivacyFilterKit/CloudEgressPrivacyError.hpp"
#include "PrivacyFilterKit/PrivacyValueOccurrences.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"

namespace tandrel {

namespace {

// Spans for each occurrence of an entity that no span covers yet.
void addRepeats(const std::string& text, const std::set<CloudEgressPrivacyOperation::Entity>& entities,
                std::vector<PrivacyFilterSpan>& spans) {
    // Longer values first, so that "Alice Johnson" wins over "Alice" where both occur.
    std::vector<const CloudEgressPrivacyOperation::Entity*> ordered;
    for (const auto& entity : entities) {
        ordered.push_back(&entity);
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](auto* a, auto* b) { return a->second.size() > b->second.size(); });
    for (const auto* entity : ordered) {
        const std::string& value = entity->second;
        for (const std::size_t at : PrivacyValueOccurrences::find(text, value)) {
            const std::size_t end = at + value.size();
            const bool covered = std::any_of(spans.begin(), spans.end(),
                                             [&](const PrivacyFilterSpan& s) { return s.start < end && at < s.end; });
            if (!covered) {
                spans.push_back({at, end, entity->first});
            }
        }
    }
}

}  // namespace

CloudEgressPrivacyOperation::CloudEgressPrivacyOperation(std::shared_ptr<PrivacyFilterSpanDetecting> detector,
                                                         std::shared_ptr<PrivacyFilterSession> session,
                                                         std::set<Entity> knownEntities)
    : Actor("com.pavik.tandrel.cloud-egress-privacy-operation"),
      detector_(std::move(detector)),
      session_(std::move(session)),
      knownEntities_(std::move(knownEntities)),
      gate_(SystemClock::shared()) {}

Task<CloudEgressPrivacyProjection> CloudEgressPrivacyOperation::project(std::vector<CloudEgressPrivacyField> fields) {
    const auto permit = co_await gate_.acquire();
    try {
        auto result = co_await projectHoldingGate(std::move(fields));
        gate_.release(permit);
        co_return result;
    } catch (...) {
        gate_.release(permit);
        throw;
    }
}

Task<CloudEgressPrivacyProjection> CloudEgressPrivacyOperation::projectHoldingGate(std::vector<CloudEgressPrivacyField> fields) {
    std::vector<std::string> texts;
    texts.reserve(fields.size());
    for (const auto& field : fields) {
        texts.push_back(field.text);
    }
    std::vector<std::vector<PrivacyFilterSpan>> spans;
    try {
        spans = co_await detector_->detectSpans(std::move(texts));
    } catch (const CancellationError&) {
        throw;
    } catch (const CloudEgressPrivacyError&) {
        throw;
    } catch (...) {
        throw CloudEgressPrivacyError(CloudEgressPrivacyError::Code::inferenceFailed);
    }
    if (spans.size() != fields.size()) {
        throw CloudEgressPrivacyError(CloudEgressPrivacyError::Code::invalidInferenceShape);
    }

    std::set<Entity> entities = knownEntities_;
    std::set<Entity> found;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::string& text = fields[i].text;
        for (const auto& span : spans[i]) {
            if (span.start > span.end || span.end > text.size()) {
                throw CloudEgressPrivacyError(CloudEgressPrivacyError::Code::projectionFailed);
            }
            std::string value = trimmedWhitespace(std::string_view(text).substr(span.start, span.end - span.start));
            if (!value.empty()) {
                found.insert({span.label, std::move(value)});
            }
        }
    }
    entities.insert(found.begin(), found.end());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        addRepeats(fields[i].text, entities, spans[i]);
    }

    CloudEgressPrivacyProjection result;
    try {
        result.projection = session_->project(fields, spans);
    } catch (...) {
        throw CloudEgressPrivacyError(CloudEgressPrivacyError::Code::projectionFailed);
    }
    // Every value that was replaced somewhere must not leave in clear anywhere in the request.
    std::set<std::string> sensitive;
    for (const auto& placeholder : result.projection.placeholderManifest.placeholders) {
        if (auto value = session_->value(placeholder); value && !trimmedWhitespace(*value).empty()) {
            sensitive.insert(std::move(*value));
        }
    }
    knownEntities_ = std::move(entities);
    result.sourceFields = std::move(fields);
    result.sensitiveSourceValues.assign(sensitive.begin(), sensitive.end());
    result.session = session_;
    co_return result;
}

}  // namespace tandrel
