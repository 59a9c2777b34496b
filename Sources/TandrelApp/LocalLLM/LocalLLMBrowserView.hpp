#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Concurrency/Clock.hpp"
#include "Concurrency/MainExecutor.hpp"
#include "Concurrency/Task.hpp"
#include "Platform/System/PhysicalMemory.hpp"
#include "TandrelApp/LocalLLM/LocalLLMCatalog.hpp"
#include "TandrelApp/LocalLLM/LocalLLMDiscovery.hpp"
#include "TandrelApp/LocalSpeechEngines/DownloadUtils.hpp"
#include "TandrelApp/LocalSpeechEngines/ModelDownloadCenter.hpp"
#include "TandrelApp/LocalSpeechEngines/ModelPreparationProgress.hpp"

namespace tandrel {

// What one GGUF file's row in the model browser shows, derived from the browser's state.
struct LocalLLMVariantRow {
    enum class Action { installed, progress, download };

    std::string installID;
    std::string token;  // the quantisation, or "GGUF"
    bool recommended = false;
    std::string filename;
    std::optional<std::string> errorLine;
    std::string sizeLabel;
    LocalLLMOption::MemoryFit fit = LocalLLMOption::MemoryFit::comfortable;
    std::optional<std::string> fitBadge;  // "Tight fit", "Too large"
    Action action = Action::download;
    // For the progress action: a determinate bar when a fraction is known.
    std::optional<double> fraction;
    std::string statusText;
};

// The state and actions of the model browser window: searching the model host, listing a
// repository's GGUF builds, and downloading one into the local library. Main thread only; the
// transfers run on the background pool and every result comes back to the main executor, where
// a result of superseded work (a cancelled task, a replaced attempt) writes nothing.
class LocalLLMBrowserView : public std::enable_shared_from_this<LocalLLMBrowserView> {
public:
    struct Environment {
        MainExecutor* mainExecutor = nullptr;
        Clock* clock = nullptr;  // the search debounce
        std::shared_ptr<ModelDownloadCenter> downloadCenter;
        DownloadEnvironment download = DownloadEnvironment::standard();
        // The fit badges' memory: the machine's own unless a test gives another.
        std::uint64_t physicalMemoryBytes = platform::physicalMemoryBytes();
    };

    static constexpr int searchLimit = 30;
    static constexpr int downloadTries = 3;

    static std::shared_ptr<LocalLLMBrowserView> make(std::function<void()> onClose,
                                                     std::shared_ptr<LocalLLMDiscoveryClient> client, Environment environment);

    // Called after every change of the state below.
    std::function<void()> onChange;

    const std::string& query() const { return query_; }
    const std::vector<LocalLLMDiscovery::ModelSummary>& results() const { return results_; }
    bool isSearching() const { return isSearching_; }
    const std::optional<std::string>& searchError() const { return searchError_; }
    const std::optional<LocalLLMDiscovery::ModelSummary>& selectedSummary() const { return selectedSummary_; }
    const std::vector<LocalLLMDiscovery::Variant>& variants() const { return variants_; }
    bool isLoadingVariants() const { return isLoadingVariants_; }
    const std::optional<std::string>& variantsError() const { return variantsError_; }
    const std::set<std::string>& installedIDs() const { return installedIDs_; }
    const std::set<std::string>& downloading() const { return downloading_; }
    const std::map<std::string, ModelPreparationProgress>& downloadPreparation() const { return downloadPreparation_; }
    const std::map<std::string, std::string>& downloadErrors() const { return downloadErrors_; }
    bool hasDownloadAttempt(const std::string& installID) const { return downloadTasks_.contains(installID); }

    // The window was shown: installed ids from the catalogue, then a search for the query at once.
    void appear();
    // The search field changed: a debounced search, unless the text is unchanged.
    void setQuery(std::string query);
    // Cancels the running search and starts one for the current query, after 0.3 s when debounced.
    void runSearch(bool debounce);
    // A result row was activated: select it and list its files.
    void select(const LocalLLMDiscovery::ModelSummary& summary);
    void loadVariants(const std::string& repoID);
    // A file the host lists no SHA-256 for (and no pinned catalogue entry covers) is not fetched
    // at once: it waits as the unverified download for the user to confirm or decline.
    void startDownload(const LocalLLMDiscovery::Variant& variant);
    struct UnverifiedDownload {
        LocalLLMDiscovery::Variant variant;
        std::string sizeLabel;
        std::string source;
    };
    const std::optional<UnverifiedDownload>& unverifiedDownload() const { return unverifiedDownload_; }
    void confirmUnverifiedDownload();
    void declineUnverifiedDownload();
    void cancelDownload(const std::string& installID);
    void close() const;

    // What the search column shows above the results, first rule that holds.
    enum class SearchStatus { searching, error, noResults, none };
    SearchStatus searchStatus() const;
    // What the detail column shows under the repository header, first rule that holds.
    enum class FileArea { loading, error, files, noLoadableFiles };
    FileArea fileArea() const;
    // "5 min. ago", "3 days ago", "in 2 hr.": abbreviated, against `now`.
    static std::string relativeTime(LocalLLMDiscovery::Date date, LocalLLMDiscovery::Date now);

    // The built-in catalogue entry's id for its pinned file, else the discovery install id.
    static std::string rowInstallID(const LocalLLMDiscovery::Variant& variant);
    bool isInstalled(const LocalLLMDiscovery::Variant& variant) const;
    LocalLLMVariantRow variantRow(const LocalLLMDiscovery::Variant& variant) const;
    static std::optional<std::string> fitBadge(LocalLLMOption::MemoryFit fit);
    // The sidecar a file is installed with.
    static LocalLLMSidecar sidecar(const LocalLLMDiscovery::Variant& variant);
    // The repository's page on the model host; none when no address can be formed.
    static std::optional<std::string> pageAddress(const std::string& repoID);

private:
    struct Attempt {
        UUID token;
        Task<void> task;
    };

    LocalLLMBrowserView(std::function<void()> onClose, std::shared_ptr<LocalLLMDiscoveryClient> client, Environment environment);
    void changed() const;
    bool isCurrentAttempt(const std::string& id, const UUID& token) const;
    void beginDownload(const LocalLLMDiscovery::Variant& variant, bool unverifiedConfirmed);

    static Task<void> search(std::weak_ptr<LocalLLMBrowserView> weak, std::shared_ptr<LocalLLMDiscoveryClient> client,
                             Clock* clock, std::string query, bool debounce);
    static Task<void> list(std::weak_ptr<LocalLLMBrowserView> weak, std::shared_ptr<LocalLLMDiscoveryClient> client,
                           std::string repoID);
    static Task<void> attempt(std::weak_ptr<LocalLLMBrowserView> weak, Environment environment, LocalLLMOption option,
                              std::shared_ptr<ModelDownloadTicket> ticket, UUID token, std::optional<LocalLLMSidecar> sidecar,
                              std::optional<std::string> listedSHA256, std::optional<std::int64_t> listedSize);

    std::optional<UnverifiedDownload> unverifiedDownload_;
    std::function<void()> onClose_;
    std::shared_ptr<LocalLLMDiscoveryClient> client_;
    Environment environment_;

    std::string query_;
    std::vector<LocalLLMDiscovery::ModelSummary> results_;
    bool isSearching_ = false;
    std::optional<std::string> searchError_;
    std::optional<Task<void>> searchTask_;
    std::optional<LocalLLMDiscovery::ModelSummary> selectedSummary_;
    std::vector<LocalLLMDiscovery::Variant> variants_;
    bool isLoadingVariants_ = false;
    std::optional<std::string> variantsError_;
    std::optional<Task<void>> variantsTask_;
    std::set<std::string> installedIDs_;
    std::set<std::string> downloading_;
    std::map<std::string, ModelPreparationProgress> downloadPreparation_;
    std::map<std::string, Attempt> downloadTasks_;
    std::map<std::string, std::string> downloadErrors_;
};

}  // namespace tandrel
