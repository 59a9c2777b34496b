#include "TandrelApp/MeetingRecording/SavedMeetingActions.hpp"

#include <utility>

#include "Concurrency/CancellationError.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "MeetingPolicyKit/Speakers/RetranscribeTranscriptNamePreserver.hpp"
#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/AppShell/ApplicationTerminationAdmissionError.hpp"
#include "TandrelApp/AppShell/DatabaseUnavailableError.hpp"
#include "TandrelApp/AppShell/MeetingResummarizationPolicy.hpp"
#include "TandrelApp/AppShell/MeetingRetranscriptionError.hpp"
#include "TandrelApp/AppShell/MeetingSummaryPersistenceError.hpp"
#include "TandrelApp/Summaries/MeetingSummaryLocalFallback.hpp"
#include "TandrelApp/MeetingRecording/SavedMeetingActionErrors.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorizationError.hpp"
#include "TandrelApp/Privacy/MeetingProcessingAuthorizer.hpp"
#include "TandrelCore/Database/DictationStore.hpp"
#include "TandrelCore/Database/DictationStoreError.hpp"
#include "TandrelCore/Foundation/UnicodeText.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {

namespace {

std::exception_ptr sealedError() { return std::make_exception_ptr(ApplicationTerminationAdmissionError::sealed()); }

std::exception_ptr unavailable(DatabaseUnavailableReasonCode reason)
{
    return std::make_exception_ptr(DatabaseUnavailableError(reason));
}

StaticText cleanupBackendToken(const std::string& backend)
{
    for (const MeetingSummaryBackendOption& option : MeetingSummaryBackendOption::all()) {
        if (option.backend == backend) {
            return option.diagnosticToken();
        }
    }
    return MeetingSummaryBackendOption::resolve("chatgpt").diagnosticToken();
}

StaticText preservationModeToken(RetranscribeTranscriptNamePreserver::Mode mode)
{
    using Mode = RetranscribeTranscriptNamePreserver::Mode;
    switch (mode) {
        case Mode::unchanged: return "unchanged";
        case Mode::timestamp: return "timestamp";
        case Mode::text: return "text";
        case Mode::timestampAndText: return "timestamp_text";
        case Mode::retainedPrior: return "retained_prior";
        case Mode::rejected: return "rejected";
    }
    return "invalid_token";
}

// Any error but the library's own and the re-transcription's becomes "could not be saved".
std::exception_ptr asRetranscriptionSaveFailure(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseUnavailableError&) {
        return error;
    } catch (const MeetingRetranscriptionError&) {
        return error;
    } catch (const Error& underlying) {
        return std::make_exception_ptr(MeetingRetranscriptionError::failedToSave(underlying));
    } catch (const std::exception& other) {
        return std::make_exception_ptr(MeetingRetranscriptionError::failedToSave(Error("", 0, other.what())));
    } catch (...) {
        return std::make_exception_ptr(MeetingRetranscriptionError::failedToSave(Error("", 0, "")));
    }
}

}  // namespace

std::shared_ptr<SavedMeetingActions> SavedMeetingActions::make(Executor& main, DictationStore& store, AppState& state,
                                                               MeetingEditorPersistenceRegistry& editor,
                                                               SavedMeetingActionsHost host)
{
    return std::shared_ptr<SavedMeetingActions>(new SavedMeetingActions(main, store, state, editor, std::move(host)));
}

SavedMeetingActions::SavedMeetingActions(Executor& main, DictationStore& store, AppState& state,
                                         MeetingEditorPersistenceRegistry& editor, SavedMeetingActionsHost host)
    : main_(main), store_(store), state_(state), editor_(editor), host_(std::move(host))
{
}

void SavedMeetingActions::requireLibrary(DatabaseActionBoundary boundary, DatabaseUnavailableReasonCode reason) const
{
    if (!host_.requireDatabaseAvailable(boundary)) {
        throw DatabaseUnavailableError(reason);
    }
}

std::exception_ptr SavedMeetingActions::classified(std::exception_ptr error, DatabaseFailureContext context)
{
    if (const auto reason = DatabaseAvailabilityFailureClassifier::reason(error, context)) {
        host_.transitionDatabaseUnavailable(*reason);
        return unavailable(*reason);
    }
    return error;
}

MeetingProcessingConfigProvider SavedMeetingActions::currentConfigProvider(ConfigOverride configOverride)
{
    std::weak_ptr<SavedMeetingActions> weak = weak_from_this();
    return mainThreadConfigProvider(main_, [weak, configOverride = std::move(configOverride)]() -> std::optional<AppConfig> {
        const auto self = weak.lock();
        if (!self) {
            return std::nullopt;
        }
        self->requireLibrary(DatabaseActionBoundary::libraryMutation, DatabaseUnavailableReasonCode::readFailed);
        AppConfig config = self->host_.config();
        if (configOverride) {
            configOverride(config);
        }
        return config;
    });
}

SavedMeetingActions::AuthorizationProvider SavedMeetingActions::manualAuthorization(MeetingProcessingRequest request,
                                                                                  ConfigOverride configOverride)
{
    std::weak_ptr<SavedMeetingActions> weak = weak_from_this();
    return [weak, request = std::move(request), configOverride = std::move(configOverride)]() -> Task<MeetingManualEgressAuthorizationResult> {
        const auto self = weak.lock();
        if (!self) {
            co_return MeetingManualEgressAuthorizationResult{};
        }
        AppConfig config = self->host_.config();
        if (configOverride) {
            configOverride(config);
        }
        MeetingManualEgressAuthorization::Persist persist;
        if (self->host_.persistConsent) {
            persist = [store = self->host_.persistConsent, configOverride](EgressConsentRecord grant) -> std::optional<AppConfig> {
                std::optional<AppConfig> granted = store(std::move(grant));
                if (granted && configOverride) {
                    configOverride(*granted);
                }
                return granted;
            };
        }
        co_return co_await MeetingManualEgressAuthorization::authorize(request, std::move(config), self->host_.consentPrompt,
                                                                        std::move(persist));
    };
}

// --- Transcript clean-up -------------------------------------------------------------------------

SavedMeetingActions::ConfigOverride SavedMeetingActions::meetingCleanupConfigOverride(
    const std::optional<MeetingSummaryBackendOption>& backend)
{
    if (!backend) {
        return [](AppConfig&) {};
    }
    return [chosen = backend->backend](AppConfig& config) {
        if (chosen != config.meetingSummaryBackend) {
            config.meetingSummaryBackend = chosen;
            config.meetingCleanupModel.clear();
        }
    };
}

void SavedMeetingActions::cleanUpTranscript(const MeetingRecord& meeting,
                                            const std::optional<MeetingSummaryBackendOption>& backend, Completion completion)
{
    TANDREL_CHECK_ON_EXECUTOR(main_);
    const ConfigOverride configOverride = meetingCleanupConfigOverride(backend);
    std::weak_ptr<SavedMeetingActions> weak = weak_from_this();
    AuthorizationProvider authorize = manualAuthorization(
        {MeetingProcessingTrigger::manualCleanup, MeetingProcessingOperation::cleanup, {MeetingProcessingDataClass::transcript}},
        configOverride);
    Cleaner cleaner = [weak, configOverride, rawTranscript = meeting.rawTranscript](
                          MeetingProcessingAuthorization authorization) -> Task<std::string> {
        const auto self = weak.lock();
        if (!self) {
            throw MeetingProcessingAuthorizationError(MeetingProcessingAuthorizationError::Code::authorizationNoLongerPermitted);
        }
        AppConfig config = self->host_.config();
        configOverride(config);
        Log::meeting().publicNotice("transcript_cleanup_started",
                                    {LogPublicField::constant("backend", cleanupBackendToken(config.meetingSummaryBackend))});
        co_return co_await MeetingSummaryClient::cleanTranscript(rawTranscript, config, std::move(authorization),
                                                                 self->currentConfigProvider(configOverride),
                                                                 self->host_.cleanupAdapterOverride, self->host_.privacyGateway);
    };
    cleanUpTranscript(meeting, std::move(authorize), std::move(cleaner), std::move(completion));
}

std::exception_ptr SavedMeetingActions::mutationRefusal()
{
    if (state_.isTerminationAdmissionSealed()) {
        return sealedError();
    }
    if (!host_.requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
        return unavailable(DatabaseUnavailableReasonCode::readFailed);
    }
    return nullptr;
}

void SavedMeetingActions::cleanUpTranscript(const MeetingRecord& meeting, AuthorizationProvider authorizationProvider,
                                            Cleaner cleaner, Completion completion)
{
    TANDREL_CHECK_ON_EXECUTOR(main_);
    if (const std::exception_ptr refusal = mutationRefusal()) {
        completion(refusal);
        return;
    }
    auto shared = std::make_shared<Completion>(std::move(completion));
    if (!state_.libraryProviderTasks().start(
            cleanUpTask(weak_from_this(), meeting, std::move(authorizationProvider), std::move(cleaner),
                        [shared](std::exception_ptr error) { (*shared)(std::move(error)); }))) {
        (*shared)(sealedError());
    }
}

Task<void> SavedMeetingActions::cleanUpTask(std::weak_ptr<SavedMeetingActions> weak, MeetingRecord meeting,
                                            AuthorizationProvider authorizationProvider, Cleaner cleaner, Completion completion)
{
    const auto self = weak.lock();
    if (!self) {
        co_return;
    }
    std::exception_ptr failure;
    try {
        checkCancellation();
        const MeetingManualEgressAuthorizationResult consent = co_await authorizationProvider();
        if (consent.kind == MeetingManualEgressAuthorizationResult::Kind::declined) {
            completion(nullptr);
            co_return;
        }
        if (consent.kind != MeetingManualEgressAuthorizationResult::Kind::authorized || !consent.authorization) {
            throw MeetingProcessingAuthorizationError(MeetingProcessingAuthorizationError::Code::authorizationNoLongerPermitted);
        }
        self->requireLibrary(DatabaseActionBoundary::libraryMutation, DatabaseUnavailableReasonCode::readFailed);
        checkCancellation();
        const std::string cleaned = co_await cleaner(*consent.authorization);
        checkCancellation();
        self->requireLibrary(DatabaseActionBoundary::libraryMutation, DatabaseUnavailableReasonCode::writeFailed);
        checkCancellation();
        // The cleaner always works from the raw transcript the request carried: a transcript the
        // user edited (or a re-transcription replaced) meanwhile keeps its newer text, and the
        // stale cleaned text is dropped rather than shadowing it in later summaries. Every library
        // writer of a saved transcript runs on this thread and nothing suspends between the
        // comparison and the write, so no edit can land in between.
        const std::optional<MeetingRecord> current = self->store_.meeting(meeting.id);
        if (current && current->rawTranscript == meeting.rawTranscript) {
            self->store_.updateCleanedTranscript(meeting.id, cleaned);
        } else if (current) {
            Log::app().publicNotice("cleaned_transcript_dropped_after_transcript_change");
            completion(std::make_exception_ptr(MeetingTranscriptCleanupError::transcriptChanged()));
            co_return;
        } else {
            throw DictationStoreError::meetingNotFound(meeting.id);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Log::app().publicError("failed_to_clean_up_or_persist_meeting_transcript");
        completion(self->classified(failure, DatabaseFailureContext::write));
        co_return;
    }
    const bool published = co_await self->publishSavedChange("failed_to_publish_meeting_cleanup_snapshot");
    completion(published ? nullptr : unavailable(DatabaseUnavailableReasonCode::readFailed));
}

void SavedMeetingActions::updateMeetingCleanedTranscript(std::int64_t id, const std::optional<std::string>& cleanedTranscript)
{
    TANDREL_CHECK_ON_EXECUTOR(main_);
    if (state_.isTerminationAdmissionSealed()) {
        Log::app().publicNotice("library_mutation_blocked_during_termination");
        return;
    }
    if (host_.requireDatabaseAvailable(DatabaseActionBoundary::libraryMutation)) {
        try {
            store_.updateCleanedTranscript(id, cleanedTranscript);
        } catch (...) {
            Log::app().publicError("store_write_failed");
            classified(std::current_exception(), DatabaseFailureContext::write);
        }
    }
    host_.syncAppState();
}

// --- Automatic rename ----------------------------------------------------------------------------

MeetingEditorMutationGeneration SavedMeetingActions::meetingTitleMutationGeneration(std::int64_t meetingID) const
{
    TANDREL_CHECK_ON_EXECUTOR(main_);
    return editor_.currentGeneration(meetingID, MeetingEditorPersistenceField::title);
}

bool SavedMeetingActions::persistDirectMeetingTitle(std::int64_t id, const std::string& title,
                                                    const MeetingEditorMutationGeneration& generation)
{
    TANDREL_CHECK_ON_EXECUTOR(main_);
    if (generation.meetingID != id || generation.field != MeetingEditorPersistenceField::title ||
        !editor_.areCurrent({generation})) {
        return false;
    }
    store_.updateMeetingTitle(id, title);
    editor_.supersedeAll({generation});
    return true;
}

void SavedMeetingActions::autoRenameMeeting(const MeetingRecord& meeting, TitleCompletion completion)
{
    TANDREL_CHECK_ON_EXECUTOR(main_);
    const std::int64_t id = meeting.id;
    state_.modifyAutoRenameErrorMessages([id](auto& messages) { messages.erase(id); });
    const auto fail = [this, id, &completion](std::exception_ptr error) {
        std::string text;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& caught) {
            text = caught.what();
        }
        state_.modifyAutoRenameErrorMessages([id, &text](auto& messages) { messages[id] = text; });
        completion(std::nullopt, error);
    };
    if (const std::exception_ptr refusal = mutationRefusal()) {
        fail(refusal);
        return;
    }
    const auto source = MeetingSummaryClient::preferredAutoRenameTitleSource(meeting.formattedNotes, meeting.notesState(),
                                                                             meeting.cleanedTranscript, meeting.rawTranscript);
    if (!source) {
        fail(std::make_exception_ptr(MeetingAutoRenameError(MeetingAutoRenameError::Case::emptyTranscript)));
        return;
    }
    const auto decision = MeetingProcessingAuthorizer::authorize(
        {MeetingProcessingTrigger::manualRename, MeetingProcessingOperation::title, source->dataClasses}, host_.config());
    const MeetingProcessingAuthorization* authorization = decision.authorization();
    if (authorization == nullptr) {
        fail(std::make_exception_ptr(MeetingAutoRenameError(MeetingAutoRenameError::Case::generationUnavailable)));
        return;
    }
    bool inserted = false;
    state_.modifyAutoRenamingMeetingIDs([id, &inserted](auto& ids) { inserted = ids.insert(id).second; });
    if (!inserted) {
        fail(std::make_exception_ptr(MeetingAutoRenameError(MeetingAutoRenameError::Case::alreadyInProgress)));
        return;
    }
    const MeetingEditorMutationGeneration generation = meetingTitleMutationGeneration(id);
    auto shared = std::make_shared<TitleCompletion>(completion);
    if (!state_.libraryProviderTasks().start(autoRenameTask(
            weak_from_this(), meeting, *source, *authorization, generation,
            [shared](std::optional<std::string> title, std::exception_ptr error) { (*shared)(std::move(title), std::move(error)); }))) {
        state_.modifyAutoRenamingMeetingIDs([id](auto& ids) { ids.erase(id); });
        fail(sealedError());
    }
}

Task<void> SavedMeetingActions::autoRenameTask(std::weak_ptr<SavedMeetingActions> weak, MeetingRecord meeting,
                                               MeetingSummaryClient::AutoRenameTitleSource source,
                                               MeetingProcessingAuthorization authorization,
                                               MeetingEditorMutationGeneration generation, TitleCompletion completion)
{
    auto self = weak.lock();
    if (!self) {
        co_return;
    }
    const std::int64_t id = meeting.id;
    std::exception_ptr failure;
    std::string title;
    try {
        checkCancellation();
        // The actions may go away while the model works; the task keeps only a weak hold meanwhile.
        const AppConfig config = self->host_.config();
        const SummaryBackend adapterOverride = self->host_.titleAdapterOverride;
        const SummaryBackend fallback = self->host_.titleFallbackAdapter;
        MeetingProcessingConfigProvider currentConfig = self->currentConfigProvider(nullptr);
        self.reset();
        const std::optional<std::string> generated = co_await MeetingSummaryClient::generateTitle(
            source.text, config, authorization, source.dataClasses, std::move(currentConfig), adapterOverride, fallback);
        self = weak.lock();
        if (!self) {
            co_return;
        }
        title = generated ? trimmedWhitespace(*generated) : std::string();
        if (title.empty()) {
            throw MeetingAutoRenameError(MeetingAutoRenameError::Case::generationUnavailable);
        }
        self->requireLibrary(DatabaseActionBoundary::libraryMutation, DatabaseUnavailableReasonCode::writeFailed);
        // From here to the write nothing suspends, so no edit can slip in between.
        const std::optional<MeetingRecord> stored = self->store_.meeting(id);
        if (!stored) {
            throw MeetingAutoRenameError(MeetingAutoRenameError::Case::meetingNoLongerExists);
        }
        if (stored->title != meeting.title || stored->rawTranscript != meeting.rawTranscript ||
            stored->cleanedTranscript != meeting.cleanedTranscript || stored->formattedNotes != meeting.formattedNotes) {
            throw MeetingAutoRenameError(MeetingAutoRenameError::Case::meetingChanged);
        }
        checkCancellation();
        if (!self->persistDirectMeetingTitle(id, title, generation)) {
            throw MeetingAutoRenameError(MeetingAutoRenameError::Case::meetingChanged);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        self = weak.lock();
        if (!self) {
            co_return;
        }
    }
    self->state_.modifyAutoRenamingMeetingIDs([id](auto& ids) { ids.erase(id); });
    if (failure) {
        Log::app().publicError("failed_to_auto_rename_meeting");
        failure = self->classified(failure, DatabaseFailureContext::write);
        std::string text;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& caught) {
            text = caught.what();
        }
        self->state_.modifyAutoRenameErrorMessages([id, &text](auto& messages) { messages[id] = text; });
        completion(std::nullopt, failure);
        co_return;
    }
    if (self->host_.forgetLiveMeetingTitle) {
        self->host_.forgetLiveMeetingTitle(id);
    }
    self->host_.syncAppState();
    if (self->host_.syncHistoryWindow) {
        self->host_.syncHistoryWindow();
    }
    completion(title, nullptr);
}

// --- New notes -----------------------------------------------------------------------------------

std::optional<std::string> SavedMeetingActions::notesContextForResummary(const MeetingRecord& meeting)
{
    if (meeting.notesState() != MeetingNotesState::structuredNotes) {
        return std::nullopt;
    }
    std::string notes = meeting.formattedNotes;
    static const char* const markers[] = {"\n\n### Written notes\n\n", "\n### Written notes\n\n", "### Written notes\n\n",
                                          "\n\n## Manual Notes\n\n",   "\n## Manual Notes\n\n",   "## Manual Notes\n\n"};
    for (const char* marker : markers) {
        if (const auto at = notes.rfind(marker); at != std::string::npos) {
            notes.resize(at);
            break;
        }
    }
    std::string context = trimmedWhitespace(notes);
    if (context.empty()) {
        return std::nullopt;
    }
    return context;
}

void SavedMeetingActions::resummarize(const MeetingRecord& meeting, MeetingTemplateSnapshot templateSnapshot,
                                      MeetingProcessingTrigger trigger, Cleaner generator, Completion completion)
{
    TANDREL_CHECK_ON_EXECUTOR(main_);
    if (const std::exception_ptr refusal = mutationRefusal()) {
        completion(refusal);
        return;
    }
    const auto generation = editor_.currentGeneration(meeting.id, MeetingEditorPersistenceField::formattedNotes);
    auto shared = std::make_shared<Completion>(std::move(completion));
    if (!state_.libraryProviderTasks().start(resummarizeTask(weak_from_this(), meeting, std::move(templateSnapshot), trigger,
                                                             std::move(generator), generation,
                                                             [shared](std::exception_ptr error) { (*shared)(std::move(error)); }))) {
        (*shared)(sealedError());
    }
}

Task<void> SavedMeetingActions::resummarizeTask(std::weak_ptr<SavedMeetingActions> weak, MeetingRecord meeting,
                                                MeetingTemplateSnapshot templateSnapshot, MeetingProcessingTrigger trigger,
                                                Cleaner generator, MeetingEditorMutationGeneration generation, Completion completion)
{
    const auto self = weak.lock();
    if (!self) {
        co_return;
    }
    if (isCancelled()) {
        completion(std::make_exception_ptr(CancellationError()));
        co_return;
    }
    const auto plan = MeetingResummarizationPolicy::plan(meeting);
    const auto notesContext = notesContextForResummary(meeting);
    std::set<MeetingProcessingDataClass> dataClasses{MeetingProcessingDataClass::transcript};
    if (notesContext) {
        dataClasses.insert(MeetingProcessingDataClass::existingNotes);
    }
    if (!trimmedWhitespace(meeting.manualNotes).empty()) {
        dataClasses.insert(MeetingProcessingDataClass::manualNotes);
    }
    const MeetingProcessingRequest request{trigger, MeetingProcessingOperation::summary, dataClasses};
    const bool manual = trigger == MeetingProcessingTrigger::manualGenerate || trigger == MeetingProcessingTrigger::manualApplyTemplate ||
                        trigger == MeetingProcessingTrigger::manualCleanup || trigger == MeetingProcessingTrigger::manualRename;
    std::optional<MeetingProcessingAuthorization> authorization;
    if (manual) {
        const AuthorizationProvider ask = self->manualAuthorization(request, nullptr);
        const auto consent = co_await ask();
        if (consent.kind == MeetingManualEgressAuthorizationResult::Kind::declined) {
            completion(nullptr);
            co_return;
        }
        if (consent.kind != MeetingManualEgressAuthorizationResult::Kind::authorized || !consent.authorization) {
            completion(std::make_exception_ptr(
                MeetingProcessingAuthorizationError(MeetingProcessingAuthorizationError::Code::authorizationNoLongerPermitted)));
            co_return;
        }
        authorization = consent.authorization;
    } else {
        const auto decision = MeetingProcessingAuthorizer::authorize(request, self->host_.config());
        if (decision.authorization() == nullptr) {
            completion(nullptr);
            co_return;
        }
        authorization = *decision.authorization();
    }

    std::string notes;
    std::exception_ptr failure;
    try {
        checkCancellation();
        self->requireLibrary(DatabaseActionBoundary::libraryMutation, DatabaseUnavailableReasonCode::readFailed);
        if (generator) {
            notes = co_await generator(*authorization);
        } else {
            MeetingSummaryDispatchInputs inputs{meeting.cleanedTranscript.value_or(meeting.rawTranscript),
                                                plan.summaryTitle,
                                                templateSnapshot,
                                                notesContext,
                                                meeting.manualNotes,
                                                trigger,
                                                dataClasses};
            notes = co_await summarizeWithLocalFallback(std::move(inputs), self->host_.config(), *authorization,
                                                        self->currentConfigProvider(nullptr), self->host_.privacyGateway);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        Log::app().publicError("failed_to_generate_meeting_summary");
        completion(self->classified(failure, DatabaseFailureContext::read));
        co_return;
    }

    try {
        checkCancellation();
        self->requireLibrary(DatabaseActionBoundary::libraryMutation, DatabaseUnavailableReasonCode::writeFailed);
        checkCancellation();
        if (generation.meetingID != meeting.id || generation.field != MeetingEditorPersistenceField::formattedNotes ||
            !self->editor_.areCurrent({generation})) {
            throw MeetingSummaryPersistenceError::meetingChanged();
        }
        self->requireLibrary(DatabaseActionBoundary::libraryMutation, DatabaseUnavailableReasonCode::writeFailed);
        self->store_.updateMeetingSummaryPreservingTitle(
            meeting.id, notes, {templateSnapshot.id, templateSnapshot.name, templateSnapshot.kind, templateSnapshot.prompt});
        if (!self->editor_.supersedeAll({generation})) {
            throw MeetingSummaryPersistenceError::meetingChanged();
        }
    } catch (...) {
        Log::app().publicError("failed_to_persist_meeting_summary");
        failure = self->classified(std::current_exception(), DatabaseFailureContext::write);
        try {
            std::rethrow_exception(failure);
        } catch (const DatabaseUnavailableError&) {
        } catch (const MeetingSummaryPersistenceError&) {
        } catch (const Error& underlying) {
            failure = std::make_exception_ptr(MeetingSummaryPersistenceError::failedToSaveSummary(underlying));
        } catch (const std::exception& other) {
            failure = std::make_exception_ptr(MeetingSummaryPersistenceError::failedToSaveSummary(Error("", 0, other.what())));
        }
    }
    if (failure) {
        completion(failure);
        co_return;
    }
    const bool published = co_await self->publishSavedChange("failed_to_publish_meeting_summary_snapshot");
    completion(published ? nullptr : unavailable(DatabaseUnavailableReasonCode::readFailed));
}

// --- Re-transcription ----------------------------------------------------------------------------

std::optional<MeetingStatus> SavedMeetingActions::retranscriptionFailureStatus(MeetingStatus originalStatus, bool didSetProcessing,
                                                                                const std::exception_ptr& error)
{
    if (!didSetProcessing) {
        return std::nullopt;
    }
    try {
        std::rethrow_exception(error);
    } catch (const MeetingRetranscriptionError& failure) {
        using Case = MeetingRetranscriptionError::Case;
        switch (failure.errorCase()) {
            case Case::emptyTranscript:
            case Case::meetingChanged:
            case Case::failedToSave: return originalStatus;
            case Case::controllerUnavailable:
            case Case::alreadyInProgress:
            case Case::recordingUnavailable:
            case Case::noDownloadedTranscriptionModel: return MeetingStatus::failed;
        }
    } catch (...) {
    }
    return MeetingStatus::failed;
}

void SavedMeetingActions::retranscribe(const MeetingRecord& meeting, RetranscriptionOperationProvider operationProvider,
                                       Completion completion)
{
    TANDREL_CHECK_ON_EXECUTOR(main_);
    const std::int64_t id = meeting.id;
    if (state_.isTerminationAdmissionSealed()) {
        completion(sealedError());
        return;
    }
    bool inserted = false;
    state_.modifyRetranscribingMeetingIDs([id, &inserted](auto& ids) { inserted = ids.insert(id).second; });
    if (!inserted) {
        completion(std::make_exception_ptr(MeetingRetranscriptionError(MeetingRetranscriptionError::Case::alreadyInProgress)));
        return;
    }
    std::vector<MeetingEditorMutationGeneration> generations{
        editor_.currentGeneration(id, MeetingEditorPersistenceField::formattedNotes),
        editor_.currentGeneration(id, MeetingEditorPersistenceField::rawTranscript)};
    auto shared = std::make_shared<Completion>(std::move(completion));
    if (!state_.libraryProviderTasks().start(retranscribeTask(weak_from_this(), meeting, std::move(operationProvider),
                                                              std::move(generations),
                                                              [shared](std::exception_ptr error) { (*shared)(std::move(error)); }))) {
        state_.modifyRetranscribingMeetingIDs([id](auto& ids) { ids.erase(id); });
        (*shared)(sealedError());
    }
}

Task<void> SavedMeetingActions::retranscribeTask(std::weak_ptr<SavedMeetingActions> weak, MeetingRecord meeting,
                                                 RetranscriptionOperationProvider operationProvider,
                                                 std::vector<MeetingEditorMutationGeneration> generations, Completion completion)
{
    const auto self = weak.lock();
    if (!self) {
        completion(std::make_exception_ptr(MeetingRetranscriptionError(MeetingRetranscriptionError::Case::controllerUnavailable)));
        co_return;
    }
    const std::int64_t id = meeting.id;
    // The id leaves the running set only after the completion ran, on every path.
    Completion finish = [self, id, completion = std::move(completion)](std::exception_ptr error) {
        completion(std::move(error));
        self->state_.modifyRetranscribingMeetingIDs([id](auto& ids) { ids.erase(id); });
    };

    RetranscriptionOperation operation;
    std::exception_ptr failure;
    try {
        checkCancellation();
        self->requireLibrary(DatabaseActionBoundary::retranscription, DatabaseUnavailableReasonCode::readFailed);
        operation = operationProvider();
        checkCancellation();
        self->store_.updateMeetingStatus(id, MeetingStatus::processing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await self->completeFailedRetranscription(meeting, false, failure, finish);
        co_return;
    }
    self->host_.syncAppState();
    if (self->host_.syncHistoryWindow) {
        self->host_.syncHistoryWindow();
    }

    MeetingRetranscriptionPreparedResult prepared;
    try {
        prepared = co_await operation();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await self->completeFailedRetranscription(meeting, true, failure, finish);
        co_return;
    }

    try {
        checkCancellation();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        try {
            self->requireLibrary(DatabaseActionBoundary::retranscription, DatabaseUnavailableReasonCode::writeFailed);
            checkCancellation();
            const bool namesThisMeeting = generations.size() == 2 && generations[0].meetingID == id &&
                                          generations[1].meetingID == id &&
                                          generations[0].field == MeetingEditorPersistenceField::formattedNotes &&
                                          generations[1].field == MeetingEditorPersistenceField::rawTranscript;
            if (!namesThisMeeting || !self->editor_.areCurrent(generations)) {
                throw MeetingRetranscriptionError(MeetingRetranscriptionError::Case::meetingChanged);
            }
            self->requireLibrary(DatabaseActionBoundary::libraryMutation, DatabaseUnavailableReasonCode::writeFailed);
            const MeetingRetranscriptionWrite write{
                prepared.rawTranscript, prepared.formattedNotes,
                {prepared.templateSnapshot.id, prepared.templateSnapshot.name, prepared.templateSnapshot.kind,
                 prepared.templateSnapshot.prompt}};
            // The notes were made from the new transcript: when the stored speaker names make the
            // preserver keep the prior transcript, nothing is written, so no notes end up beside a
            // transcript they were not made from.
            const auto result = self->store_.updateMeetingRetranscription(
                id, write, [](const MeetingRetranscriptionWriteSnapshot& snapshot, const std::string& candidate) {
                    auto preserved = RetranscribeTranscriptNamePreserver::preserve(snapshot.rawTranscript, candidate,
                                                                                   snapshot.speakerDisplayLabels);
                    if (!preserved.canPersist || preserved.mode == RetranscribeTranscriptNamePreserver::Mode::retainedPrior) {
                        throw MeetingRetranscriptionNamePreservationError();
                    }
                    std::string transcript = preserved.transcript;
                    return std::pair{std::move(transcript), std::move(preserved)};
                });
            if (!self->editor_.supersedeAll(generations)) {
                throw MeetingRetranscriptionError(MeetingRetranscriptionError::Case::meetingChanged);
            }
            Log::meeting().publicNotice("retranscribe_name_preservation",
                                        {LogPublicField::count("matched", result.matchedNames),
                                         LogPublicField::count("unmatched", result.unmatchedNames),
                                         LogPublicField::count("preserved", result.preservedNames),
                                         LogPublicField::constant("mode", preservationModeToken(result.mode))});
        } catch (...) {
            failure = asRetranscriptionSaveFailure(self->classified(std::current_exception(), DatabaseFailureContext::write));
        }
    }
    if (failure) {
        co_await self->completeFailedRetranscription(meeting, true, failure, finish);
        co_return;
    }

    const bool published = co_await self->publishSavedChange("failed_to_publish_retranscription_snapshot");
    finish(published ? nullptr : unavailable(DatabaseUnavailableReasonCode::readFailed));
}

Task<void> SavedMeetingActions::completeFailedRetranscription(MeetingRecord meeting, bool didSetProcessing,
                                                              std::exception_ptr error, Completion completion)
{
    if (isCancellationError(error) || isCancelled()) {
        co_await completeCancelledRetranscription(std::move(meeting), didSetProcessing, std::move(completion));
        co_return;
    }
    Log::app().publicError("failed_to_re_transcribe_meeting");
    error = classified(error, didSetProcessing ? DatabaseFailureContext::write : DatabaseFailureContext::read);
    if (!didSetProcessing || !state_.databaseAvailability().isAvailable()) {
        completion(error);
        co_return;
    }
    const auto status = retranscriptionFailureStatus(meeting.status, true, error);
    try {
        store_.updateMeetingStatusIfProcessing(meeting.id, *status);
    } catch (...) {
        Log::app().publicError("failed_to_compensate_retranscription_status");
        completion(classified(std::current_exception(), DatabaseFailureContext::write));
        co_return;
    }
    const bool published = co_await publishSavedChange("failed_to_publish_retranscription_failure_snapshot");
    completion(published ? error : unavailable(DatabaseUnavailableReasonCode::readFailed));
}

Task<void> SavedMeetingActions::completeCancelledRetranscription(MeetingRecord meeting, bool didSetProcessing,
                                                                 Completion completion)
{
    const auto cancelled = std::make_exception_ptr(CancellationError());
    if (!didSetProcessing) {
        completion(cancelled);
        co_return;
    }
    if (!state_.databaseAvailability().isAvailable()) {
        completion(unavailable(DatabaseUnavailableReasonCode::writeFailed));
        co_return;
    }
    try {
        store_.restoreMeetingStatusIfProcessing(meeting.id, meeting.status);
    } catch (...) {
        Log::app().publicError("failed_to_restore_retranscription_status");
        completion(classified(std::current_exception(), DatabaseFailureContext::write));
        co_return;
    }
    const bool published = co_await publishSavedChange("failed_to_publish_retranscription_cancellation_snapshot");
    completion(published ? cancelled : unavailable(DatabaseUnavailableReasonCode::readFailed));
}

Task<bool> SavedMeetingActions::publishSavedChange(StaticText failureLog)
{
    const auto outcome = co_await host_.waitForFreshSnapshot();
    if (outcome == AppDatabaseSnapshotRefreshOutcome::published) {
        if (host_.syncHistoryWindow) {
            host_.syncHistoryWindow();
        }
        co_return true;
    }
    Log::app().publicError(failureLog);
    co_return false;
}

// --- Deletion ------------------------------------------------------------------------------------

bool SavedMeetingActions::canDeleteMeeting(const MeetingRecord& meeting) const
{
    TANDREL_CHECK_ON_EXECUTOR(main_);
    return canDeleteMeeting(meeting, host_.activeMeetingID ? host_.activeMeetingID() : std::nullopt,
                            host_.staleLiveMeetingRecoveryFailures ? host_.staleLiveMeetingRecoveryFailures()
                                                                   : std::set<std::int64_t>{});
}

bool SavedMeetingActions::canDeleteMeeting(const MeetingRecord& meeting, std::optional<std::int64_t> activeMeetingID,
                                           const std::set<std::int64_t>& staleLiveMeetingRecoveryFailures)
{
    if (activeMeetingID == meeting.id) {
        return false;
    }
    if (staleLiveMeetingRecoveryFailures.contains(meeting.id)) {
        return true;
    }
    return meeting.status == MeetingStatus::completed || meeting.status == MeetingStatus::noteOnly ||
           meeting.status == MeetingStatus::failed;
}

}  // namespace tandrel
