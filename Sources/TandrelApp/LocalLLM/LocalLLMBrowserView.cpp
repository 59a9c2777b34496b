#include "TandrelApp/LocalLLM/LocalLLMBrowserView.hpp"

#include <algorithm>
#include <utility>

#include "Concurrency/BackgroundPool.hpp"
#include "Concurrency/CancellationError.hpp"
#include "Concurrency/Sleep.hpp"
#include "Concurrency/TaskCancellation.hpp"
#include "TandrelApp/LocalLLM/LocalLLMModelInstaller.hpp"
#include "TandrelApp/LocalSpeechEngines/DownloadError.hpp"
#include "TandrelApp/LocalSpeechEngines/GGUFDownload.hpp"
#include "TandrelApp/ModelArtifacts/ModelHostingService.hpp"
#include "TandrelApp/ModelArtifacts/ModelStoreFiles.hpp"
#include "TandrelCore/Foundation/URL.hpp"
#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {
namespace {

namespace fs = std::filesystem;
using Phase = ModelPreparationProgress::Phase;

ModelPreparationProgress statusProgress(Phase phase, std::string status) {
    ModelPreparationProgress progress;
    progress.phase = phase;
    progress.status = std::move(status);
    return progress;
}

ModelPreparationProgress byteProgress(std::int64_t written, std::int64_t expected) {
    ModelPreparationProgress progress;
    progress.phase = Phase::downloading;
    if (expected >= 1) {
        const std::int64_t completed = std::clamp<std::int64_t>(written, 0, expected);
        progress.fraction = static_cast<double>(completed) / static_cast<double>(expected);
        progress.completedBytes = completed;
        progress.totalBytes = expected;
    }
    return progress;
}

std::string sha256OfFile(const fs::path& file, const model_store::CancellationCheck& check) {
    struct stat status {};
    auto descriptor = model_store::openRegularFile(file, false, status);
    if (!descriptor) {
        throw Error("LocalLLMBrowser", 1, "The downloaded file could not be read for its checksum.");
    }
    return model_store::sha256Hex(descriptor->get(), check);
}

// The transfer with its retries, the digest and the install, on the background pool. Every
// progress report has reached the main executor when it returns.
Task<std::string> transfer(LocalLLMOption option, std::shared_ptr<ModelDownloadTicket> ticket,
                           std::shared_ptr<MainActorModelPreparationProgressDispatcher> dispatcher,
                           DownloadEnvironment environment, std::optional<std::string> listedSHA256,
                           std::optional<std::int64_t> listedSize) {
    co_await BackgroundPool::shared().schedule();
    const std::stop_token stop = currentStopToken();
    const model_store::CancellationCheck check = [stop] {
        if (stop.stop_requested()) {
            throw CancellationError();
        }
    };
    std::string recorded;
    // No more bytes are taken than the pinned artifact has, or the host lists.
    const std::optional<std::int64_t> expectedSize =
        option.authenticatedArtifact ? std::optional(option.authenticatedArtifact->byteCount) : listedSize;
    downloadGGUFWithRetry(
        option.downloadURL, option.filename, expectedSize, LocalLLMBrowserView::downloadTries,
        [&] {
            const auto progress = statusProgress(Phase::checking, "Retrying local model download...");
            dispatcher->report(progress);
            ticket->report(progress);
        },
        [&](std::int64_t written, std::int64_t expected) {
            const auto progress = byteProgress(written, expected);
            ticket->report(progress);
            dispatcher->report(progress);
        },
        [&](const fs::path& file) {
            const auto progress = statusProgress(Phase::verifying, "Verifying local model...");
            dispatcher->report(progress);
            ticket->report(progress);
            if (!option.authenticatedArtifact) {
                // The file comes from a moving branch: its digest is kept so that the engine can
                // refuse it once it changes, and must match the one the host listed.
                recorded = sha256OfFile(file, check);
                if (listedSHA256 && recorded != *listedSHA256) {
                    throw Error("LocalLLMBrowser", 2,
                                "The downloaded file does not match the SHA-256 checksum the model host lists for it.");
                }
            }
            LocalLLMModelInstaller::installDownloadedFileNow(file, option, check);
        },
        stop, environment);
    dispatcher->waitForDelivery();
    co_return recorded;
}

}  // namespace

std::shared_ptr<LocalLLMBrowserView> LocalLLMBrowserView::make(std::function<void()> onClose,
                                                               std::shared_ptr<LocalLLMDiscoveryClient> client,
                                                               Environment environment) {
    return std::shared_ptr<LocalLLMBrowserView>(new LocalLLMBrowserView(std::move(onClose), std::move(client), std::move(environment)));
}

LocalLLMBrowserView::LocalLLMBrowserView(std::function<void()> onClose, std::shared_ptr<LocalLLMDiscoveryClient> client,
                                         Environment environment)
    : onClose_(std::move(onClose)), client_(std::move(client)), environment_(std::move(environment)) {}

void LocalLLMBrowserView::changed() const {
    if (onChange) {
        onChange();
    }
}

void LocalLLMBrowserView::appear() {
    installedIDs_ = LocalLLMOption::downloadedIDs();
    changed();
    runSearch(false);
}

void LocalLLMBrowserView::setQuery(std::string query) {
    if (query == query_) {
        return;
    }
    query_ = std::move(query);
    changed();
    runSearch(true);
}

void LocalLLMBrowserView::close() const {
    if (onClose_) {
        onClose_();
    }
}

void LocalLLMBrowserView::runSearch(bool debounce) {
    if (searchTask_) {
        searchTask_->cancel();
    }
    searchTask_ = search(weak_from_this(), client_, environment_.clock, query_, debounce);
    searchTask_->start(*environment_.mainExecutor);
}

Task<void> LocalLLMBrowserView::search(std::weak_ptr<LocalLLMBrowserView> weak, std::shared_ptr<LocalLLMDiscoveryClient> client,
                                       Clock* clock, std::string query, bool debounce) {
    if (debounce) {
        try {
            co_await sleep(*clock, std::chrono::milliseconds(300));
        } catch (const CancellationError&) {
        }
    }
    auto self = weak.lock();
    if (isCancelled() || !self) {
        co_return;
    }
    self->isSearching_ = true;
    self->searchError_.reset();
    self->changed();
    self.reset();
    std::optional<std::vector<LocalLLMDiscovery::ModelSummary>> found;
    std::optional<std::string> failure;
    try {
        found = co_await client->searchModels(query);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    self = weak.lock();
    if (isCancelled() || !self) {
        co_return;
    }
    if (found) {
        self->results_ = std::move(*found);
        self->isSearching_ = false;
    } else {
        self->isSearching_ = false;
        self->searchError_ = failure;
    }
    self->changed();
}

void LocalLLMBrowserView::select(const LocalLLMDiscovery::ModelSummary& summary) {
    selectedSummary_ = summary;
    changed();
    loadVariants(summary.id);
}

void LocalLLMBrowserView::loadVariants(const std::string& repoID) {
    if (variantsTask_) {
        variantsTask_->cancel();
    }
    variants_.clear();
    variantsError_.reset();
    isLoadingVariants_ = true;
    changed();
    variantsTask_ = list(weak_from_this(), client_, repoID);
    variantsTask_->start(*environment_.mainExecutor);
}

Task<void> LocalLLMBrowserView::list(std::weak_ptr<LocalLLMBrowserView> weak, std::shared_ptr<LocalLLMDiscoveryClient> client,
                                     std::string repoID) {
    std::optional<std::vector<LocalLLMDiscovery::RepoFile>> files;
    std::optional<std::string> failure;
    try {
        files = co_await client->listFiles(repoID);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    auto self = weak.lock();
    if (isCancelled() || !self || !self->selectedSummary_ || self->selectedSummary_->id != repoID) {
        co_return;
    }
    self->isLoadingVariants_ = false;
    if (files) {
        self->variants_ = LocalLLMDiscovery::variants(repoID, *files);
    } else {
        self->variantsError_ = failure;
    }
    self->changed();
}

LocalLLMBrowserView::SearchStatus LocalLLMBrowserView::searchStatus() const {
    if (isSearching_) {
        return SearchStatus::searching;
    }
    if (searchError_) {
        return SearchStatus::error;
    }
    return results_.empty() ? SearchStatus::noResults : SearchStatus::none;
}

LocalLLMBrowserView::FileArea LocalLLMBrowserView::fileArea() const {
    if (isLoadingVariants_) {
        return FileArea::loading;
    }
    if (variantsError_) {
        return FileArea::error;
    }
    return variants_.empty() ? FileArea::noLoadableFiles : FileArea::files;
}

std::string LocalLLMBrowserView::relativeTime(LocalLLMDiscovery::Date date, LocalLLMDiscovery::Date now) {
    using namespace std::chrono;
    const auto elapsed = duration_cast<seconds>(now - date).count();
    const std::int64_t magnitude = elapsed < 0 ? -elapsed : elapsed;
    struct Unit {
        std::int64_t seconds;
        const char* one;
        const char* many;
    };
    static constexpr Unit units[] = {{365 * 86400, "yr.", "yr."}, {30 * 86400, "mo.", "mo."}, {7 * 86400, "wk.", "wk."},
                                     {86400, "day", "days"},      {3600, "hr.", "hr."},       {60, "min.", "min."}};
    std::string amount = "now";
    for (const Unit& unit : units) {
        if (magnitude >= unit.seconds) {
            const std::int64_t count = magnitude / unit.seconds;
            amount = std::to_string(count) + " " + (count == 1 ? unit.one : unit.many);
            break;
        }
    }
    if (amount == "now") {
        return magnitude == 0 ? "now" : std::to_string(magnitude) + " sec. " + (elapsed < 0 ? "from now" : "ago");
    }
    return elapsed < 0 ? "in " + amount : amount + " ago";
}

std::string LocalLLMBrowserView::rowInstallID(const LocalLLMDiscovery::Variant& variant) {
    if (auto pinned = LocalLLMOption::authenticatedCatalogOption(variant.repoID, variant.filename)) {
        return pinned->id;
    }
    return LocalLLMDiscovery::installID(variant.repoID, variant.quant);
}

bool LocalLLMBrowserView::isInstalled(const LocalLLMDiscovery::Variant& variant) const {
    if (installedIDs_.contains(LocalLLMDiscovery::installID(variant.repoID, variant.quant))) {
        return true;
    }
    const auto pinned = LocalLLMOption::authenticatedCatalogOption(variant.repoID, variant.filename);
    return pinned && installedIDs_.contains(pinned->id);
}

std::optional<std::string> LocalLLMBrowserView::fitBadge(LocalLLMOption::MemoryFit fit) {
    switch (fit) {
    case LocalLLMOption::MemoryFit::comfortable:
        return std::nullopt;
    case LocalLLMOption::MemoryFit::tight:
        return "Tight fit";
    case LocalLLMOption::MemoryFit::tooLarge:
        break;
    }
    return "Too large";
}

LocalLLMVariantRow LocalLLMBrowserView::variantRow(const LocalLLMDiscovery::Variant& variant) const {
    LocalLLMVariantRow row;
    row.installID = rowInstallID(variant);
    row.token = variant.quant.value_or("GGUF");
    row.recommended = variant.quant == "Q4_K_M";
    row.filename = variant.filename;
    if (auto error = downloadErrors_.find(row.installID); error != downloadErrors_.end()) {
        row.errorLine = error->second;
    }
    row.sizeLabel = LocalLLMDiscovery::sizeLabel(variant.sizeBytes);
    row.fit = LocalLLMOption::memoryFit(variant.sizeBytes, environment_.physicalMemoryBytes);
    row.fitBadge = fitBadge(row.fit);
    if (isInstalled(variant)) {
        row.action = LocalLLMVariantRow::Action::installed;
    } else if (downloading_.contains(row.installID)) {
        row.action = LocalLLMVariantRow::Action::progress;
        auto found = downloadPreparation_.find(row.installID);
        const ModelPreparationProgress progress = found != downloadPreparation_.end()
                                                      ? found->second
                                                      : statusProgress(Phase::checking, "Checking model files...");
        row.fraction = progress.fraction;
        row.statusText = progress.statusText();
    }
    return row;
}

LocalLLMSidecar LocalLLMBrowserView::sidecar(const LocalLLMDiscovery::Variant& variant) {
    LocalLLMSidecar value;
    value.schemaVersion = 1;
    value.id = LocalLLMDiscovery::installID(variant.repoID, variant.quant);
    value.label = LocalLLMDiscovery::displayName(variant.repoID);
    value.quant = variant.quant.value_or("GGUF");
    value.filename = variant.filename;
    value.sizeLabel = LocalLLMDiscovery::sizeLabel(variant.sizeBytes);
    value.sourceRepo = variant.repoID;
    value.contextTokens = 8192;
    value.approxRAMGB = LocalLLMOption::estimatedMemoryGB(variant.sizeBytes);
    return value;
}

std::optional<std::string> LocalLLMBrowserView::pageAddress(const std::string& repoID) {
    const std::string address = ModelHostingService::baseAddress() + "/" + repoID;
    if (!URL::fromString(address)) {
        return std::nullopt;
    }
    return address;
}

bool LocalLLMBrowserView::isCurrentAttempt(const std::string& id, const UUID& token) const {
    auto found = downloadTasks_.find(id);
    return found != downloadTasks_.end() && found->second.token == token;
}

void LocalLLMBrowserView::startDownload(const LocalLLMDiscovery::Variant& variant) { beginDownload(variant, false); }

void LocalLLMBrowserView::confirmUnverifiedDownload() {
    if (std::optional<UnverifiedDownload> confirmed = std::exchange(unverifiedDownload_, std::nullopt)) {
        beginDownload(confirmed->variant, true);
    }
}

void LocalLLMBrowserView::declineUnverifiedDownload() {
    if (unverifiedDownload_) {
        unverifiedDownload_.reset();
        changed();
    }
}

void LocalLLMBrowserView::beginDownload(const LocalLLMDiscovery::Variant& variant, bool unverifiedConfirmed) {
    if (!isSafeModelFileName(variant.filename)) {
        // A listed path such as "../x.gguf" would name a file outside the model's folder.
        downloadErrors_[rowInstallID(variant)] = "The file name \"" + variant.filename +
                                                 "\" cannot be used on this computer: a model file name must not "
                                                 "contain \"/\" or \"..\" or start with a dot. Nothing was downloaded.";
        Log::app().publicError("model_browser_download_refused");
        changed();
        return;
    }
    const LocalLLMSidecar built = sidecar(variant);
    auto option = LocalLLMOption::fromSidecar(built);
    if (!option) {
        return;
    }
    std::optional<LocalLLMSidecar> toWrite = built;
    std::optional<std::string> listedSHA256 = variant.sha256;
    std::optional<std::int64_t> listedSize = variant.sizeBytes > 0 ? std::optional(variant.sizeBytes) : std::nullopt;
    if (auto pinned = LocalLLMOption::authenticatedCatalogOption(variant.repoID, variant.filename)) {
        if (auto reason = pinned->downloadUnavailableReason()) {
            // Without its pinned revision the file could never be verified: nothing is fetched.
            downloadErrors_[pinned->id] = *reason;
            changed();
            return;
        }
        option = std::move(pinned);
        toWrite.reset();
        listedSHA256.reset();
        listedSize.reset();
    } else if (!listedSHA256 && !unverifiedConfirmed) {
        // Nothing could show that the bytes are the ones the host meant to serve: the user decides,
        // seeing what and from where.
        unverifiedDownload_ = UnverifiedDownload{variant, LocalLLMDiscovery::sizeLabel(variant.sizeBytes), option->downloadURL};
        changed();
        return;
    }
    const std::string id = option->id;
    if (auto running = downloadTasks_.find(id); running != downloadTasks_.end()) {
        running->second.task.cancel();
    }
    const UUID token = UUID::random();
    downloadErrors_.erase(id);
    downloading_.insert(id);
    downloadPreparation_[id] = statusProgress(Phase::checking, "Checking model files...");
    auto ticket = environment_.downloadCenter->makeTicket(ModelDownloadKind::chatModel, option->label);
    ticket->begin();
    Task<void> task = attempt(weak_from_this(), environment_, *option, ticket, token, std::move(toWrite), std::move(listedSHA256),
                              listedSize);
    downloadTasks_.insert_or_assign(id, Attempt{token, task});
    changed();
    task.startDetached(*environment_.mainExecutor);
}

Task<void> LocalLLMBrowserView::attempt(std::weak_ptr<LocalLLMBrowserView> weak, Environment environment, LocalLLMOption option,
                                        std::shared_ptr<ModelDownloadTicket> ticket, UUID token,
                                        std::optional<LocalLLMSidecar> sidecar, std::optional<std::string> listedSHA256,
                                        std::optional<std::int64_t> listedSize) {
    const std::string id = option.id;
    auto dispatcher = std::make_shared<MainActorModelPreparationProgressDispatcher>(
        *environment.mainExecutor, [weak, id, token](const ModelPreparationProgress& progress) {
            auto self = weak.lock();
            if (self && self->isCurrentAttempt(id, token)) {
                self->downloadPreparation_[id] = progress;
                self->changed();
            }
        });
    std::exception_ptr failure;
    try {
        fs::create_directories(option.cacheDirectory());
        const std::string recorded = co_await transfer(option, ticket, dispatcher, environment.download, listedSHA256, listedSize);
        checkCancellation();
        if (sidecar) {
            sidecar->sha256 = recorded;
            sidecar->write(LocalLLMOption::modelsRoot());
        }
        checkCancellation();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        ticket->complete();
        LocalLLMOption::Snapshot::invalidate();
        if (auto self = weak.lock(); self && self->isCurrentAttempt(id, token)) {
            self->downloading_.erase(id);
            self->downloadPreparation_.erase(id);
            self->downloadTasks_.erase(id);
            self->installedIDs_.insert(id);
            self->changed();
        }
        co_return;
    }
    const bool cancelled = isModelPreparationCancellation(failure) || isCancelled();
    ticket->fail(cancelled);
    auto self = weak.lock();
    if (!self || !self->isCurrentAttempt(id, token)) {
        co_return;
    }
    self->downloading_.erase(id);
    self->downloadPreparation_.erase(id);
    self->downloadTasks_.erase(id);
    if (!cancelled) {
        self->downloadErrors_[id] = describe(failure);
        Log::app().publicError("model_browser_download_failed");
    }
    self->changed();
}

void LocalLLMBrowserView::cancelDownload(const std::string& installID) {
    if (auto running = downloadTasks_.find(installID); running != downloadTasks_.end()) {
        running->second.task.cancel();
    }
    downloading_.erase(installID);
    downloadPreparation_.erase(installID);
    downloadTasks_.erase(installID);
    changed();
}

}  // namespace tandrel
