#include "CorvKit/CorvMeetingProjector.hpp"

#include "CorvKit/CorvErrors.hpp"
#include "CorvKit/CorvMeetingSchema.hpp"
#include "TandrelCore/Foundation/ISO8601DateText.hpp"

namespace tandrel {

namespace {

constexpr std::size_t kMeetingDocumentBodyAllowance = 1024;

const std::string& requiredPropertyId(const CorvMeetingProjectionTarget& target, CorvMeetingSchema::PropertyKey key) {
    const auto found = target.propertyIdsByKey.find(std::string(CorvMeetingSchema::rawText(key)));
    if (found == target.propertyIdsByKey.end()) {
        throw CorvMeetingProjectorError();
    }
    return found->second;
}

}  // namespace

CorvMeetingProjectorError::CorvMeetingProjectorError()
    : Error(kDomain, 1, "The knowledge-base space lacks part of the meeting schema; the next sweep sets it up again.") {}

Task<std::string> CorvMeetingProjector::ensureSpace(std::optional<std::string> persistedSpaceId, std::string name) const {
    if (persistedSpaceId && !persistedSpaceId->empty()) {
        try {
            auto read = client_->space(*persistedSpaceId);
            const CorvSpaceInfo space = co_await read;
            co_return space.id;
        } catch (const CorvServerError& error) {
            // Only a server that says the space is gone gets a new one; a time-out or any other
            // failure leaves the projection where it was, for the next sweep.
            if (error.code != CorvErrorCode::spaceNotFound) {
                throw;
            }
        }
    }
    CorvSpaceCreateRequest request;
    request.name = std::move(name);
    auto creation = client_->createSpace(request);
    const CorvSpaceInfo created = co_await creation;
    co_return created.id;
}

Task<CorvMeetingProjectionTarget> CorvMeetingProjector::bootstrap(std::optional<std::string> persistedSpaceId, std::string spaceName) const {
    // Each task is built in a statement of its own: g++ 12 mishandles temporaries inside co_await.
    auto spaceTask = ensureSpace(std::move(persistedSpaceId), std::move(spaceName));
    const std::string spaceId = co_await spaceTask;
    auto typesTask = client_->types(spaceId);
    const std::vector<CorvTypeInfo> types = co_await typesTask;
    std::vector<CorvPropertyDef> existingProperties;
    for (const auto& type : types) {
        if (type.xKey == CorvMeetingSchema::typeXKey) {
            auto propertiesTask = client_->properties(spaceId, type.id);
            existingProperties = co_await propertiesTask;
            break;
        }
    }
    const CorvMeetingSchema::BootstrapPlan plan = CorvMeetingSchema::reconcile(types, existingProperties);
    std::string meetingTypeId;
    if (plan.needsType) {
        std::optional<std::string> adopted;
        try {
            auto typeCreation = client_->createType(spaceId, CorvMeetingSchema::typeCreateRequest());
            meetingTypeId = co_await typeCreation;
        } catch (const CorvServerError& error) {
            // The type appeared in the meantime: take the one the server names.
            adopted = error.code == CorvErrorCode::typeXKeyConflict ? error.detailString("existingTypeId") : std::nullopt;
            if (!adopted) {
                throw;
            }
        }
        if (adopted) {
            meetingTypeId = *adopted;
        }
    } else {
        meetingTypeId = *plan.existingTypeId;
    }
    std::map<std::string, std::string> propertyIds = plan.propertyIdsByKey;
    for (const auto key : plan.missingProperties) {
        auto propertyCreation = client_->addProperty(spaceId, meetingTypeId, CorvMeetingSchema::creationRequest(key));
        const std::string propertyId = co_await propertyCreation;
        propertyIds[std::string(CorvMeetingSchema::rawText(key))] = propertyId;
    }
    co_return CorvMeetingProjectionTarget{spaceId, meetingTypeId, std::move(propertyIds)};
}

CorvJSONValue::Object CorvMeetingProjector::propertyPatch(const CorvProjectableMeeting& meeting, const CorvMeetingProjectionTarget& target) {
    using Key = CorvMeetingSchema::PropertyKey;
    CorvJSONValue::Object patch;
    patch.emplace(requiredPropertyId(target, Key::externalId), CorvJSONValue(meeting.externalId));
    patch.emplace(requiredPropertyId(target, Key::status), CorvJSONValue(meeting.status));
    if (meeting.startedAt) {
        patch.emplace(requiredPropertyId(target, Key::startedAt), CorvJSONValue(iso8601Text(*meeting.startedAt)));
    }
    if (meeting.endedAt) {
        patch.emplace(requiredPropertyId(target, Key::endedAt), CorvJSONValue(iso8601Text(*meeting.endedAt)));
    }
    if (meeting.source) {
        patch.emplace(requiredPropertyId(target, Key::source), CorvJSONValue(*meeting.source));
    }
    if (meeting.durationSeconds) {
        patch.emplace(requiredPropertyId(target, Key::durationSeconds), CorvJSONValue(*meeting.durationSeconds));
    }
    if (meeting.wordCount) {
        patch.emplace(requiredPropertyId(target, Key::wordCount), CorvJSONValue(*meeting.wordCount));
    }
    if (meeting.calendarEventKey) {
        patch.emplace(requiredPropertyId(target, Key::calendarEventKey), CorvJSONValue(*meeting.calendarEventKey));
    }
    return patch;
}

std::string CorvMeetingProjector::document(const CorvProjectableMeeting& meeting) {
    return CorvMeetingMarkdown::meetingDocument(meeting.title, meeting.notesMarkdown, meeting.turns, meeting.transcriptMarkdown);
}

Task<std::string> CorvMeetingProjector::project(CorvProjectableMeeting meeting, CorvMeetingProjectionTarget target) const {
    const std::string externalPropId = requiredPropertyId(target, CorvMeetingSchema::PropertyKey::externalId);
    auto query = client_->queryObjects(target.spaceId, CorvMeetingSchema::externalIdQuery(target.meetingTypeId, externalPropId, meeting.externalId));
    const CorvQueryResponse found = co_await query;
    CorvJSONValue::Object patch = propertyPatch(meeting, target);
    std::optional<std::string> objectId;
    if (!found.records.empty()) {
        if (const auto record = found.records.front().objectValue()) {
            if (const auto id = record->find("id"); id != record->end()) {
                objectId = id->second.stringValue();
            }
        }
    }
    if (objectId) {
        auto update = client_->setProperties(target.spaceId, *objectId, target.meetingTypeId, std::move(patch));
        co_await update;
    } else {
        CorvObjectCreateRequest request;
        request.types = {target.meetingTypeId};
        request.initialProperties = std::map<std::string, CorvJSONValue::Object>{{target.meetingTypeId, std::move(patch)}};
        auto creation = client_->createObject(target.spaceId, request);
        objectId = co_await creation;
    }
    const std::vector<std::string> pieces =
        CorvMeetingMarkdown::appendChunks(document(meeting), CorvMarkdownLimits::maxJSONBodyBytes, kMeetingDocumentBodyAllowance);
    auto replacement = client_->setMarkdown(target.spaceId, *objectId, pieces.empty() ? std::string() : pieces.front());
    co_await replacement;
    for (std::size_t index = 1; index < pieces.size(); ++index) {
        auto append = client_->appendMarkdown(target.spaceId, *objectId, pieces[index]);
        co_await append;
    }
    co_return *objectId;
}

}  // namespace tandrel
