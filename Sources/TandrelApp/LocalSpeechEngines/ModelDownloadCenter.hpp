#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Concurrency/Clock.hpp"
#include "Concurrency/MainExecutor.hpp"
#include "TandrelApp/LocalSpeechEngines/ModelPreparationProgress.hpp"
#include "TandrelCore/Foundation/UUID.hpp"

namespace tandrel {

enum class ModelDownloadKind {
    asrModel,
    vad,
    offlineDiarizer,
    legacyDiarizer,
    streamingDiarizer,
    postProcessor,
    chatModel,
    privacyFilter,
};
inline constexpr std::array<ModelDownloadKind, 8> allModelDownloadKinds{
    ModelDownloadKind::asrModel,          ModelDownloadKind::vad,           ModelDownloadKind::offlineDiarizer,
    ModelDownloadKind::legacyDiarizer,    ModelDownloadKind::streamingDiarizer, ModelDownloadKind::postProcessor,
    ModelDownloadKind::chatModel,         ModelDownloadKind::privacyFilter};
// The token that names the kind in log lines.
std::string_view logToken(ModelDownloadKind kind);

struct ModelDownloadItem {
    enum class Phase { checking, downloading, verifying, compiling, loading, warming, ready, failed };

    UUID id;
    ModelDownloadKind kind = ModelDownloadKind::asrModel;
    std::string displayName;
    std::optional<double> fraction;
    Phase phase = Phase::checking;
    std::optional<std::int64_t> completedBytes;
    std::optional<std::int64_t> totalBytes;
    std::optional<std::string> status;

    bool operator==(const ModelDownloadItem&) const = default;
};

// What the tray and the download views read of the center.
struct ModelDownloadSummary {
    std::vector<ModelDownloadItem> items;

    static const ModelDownloadSummary empty;
    std::vector<ModelDownloadItem> activeItems() const;
    bool allActiveItemsDownloading() const;
    std::optional<double> aggregateFraction() const;

    bool operator==(const ModelDownloadSummary&) const = default;
};

class ModelDownloadTicket;

// The application's one list of running model downloads, oldest first. Confined to the main
// executor: only tickets' deliveries change it, and every change runs onChange.
class ModelDownloadCenter : public std::enable_shared_from_this<ModelDownloadCenter> {
public:
    // Runs a main-executor action once after a delay in seconds.
    using RemovalScheduler = std::function<void(double delaySeconds, std::function<void()> action)>;

    // Removals run on `clock`'s timers and then on the main executor.
    static std::shared_ptr<ModelDownloadCenter> make(MainExecutor& mainExecutor, Clock& clock);
    static std::shared_ptr<ModelDownloadCenter> make(MainExecutor& mainExecutor, Clock& clock,
                                                     RemovalScheduler scheduleRemoval);

    std::shared_ptr<ModelDownloadTicket> makeTicket(ModelDownloadKind kind, std::string displayName);

    const std::vector<ModelDownloadItem>& items() const { return items_; }
    ModelDownloadSummary summary() const { return {items_}; }
    std::function<void()> onChange;

    // Row operations; only tickets' deliveries call them, on the main executor.
    void beginNow(const UUID& id, ModelDownloadKind kind, const std::string& displayName);
    void updateNow(const UUID& id, std::int64_t sequence, const ModelPreparationProgress& update);
    void completeNow(const UUID& id, ModelDownloadKind kind, std::int64_t sequence);
    void failNow(const UUID& id, ModelDownloadKind kind, bool cancelled, std::int64_t sequence);

    MainExecutor& mainExecutor() const { return main_; }

private:
    ModelDownloadCenter(MainExecutor& mainExecutor, Clock& clock, RemovalScheduler scheduleRemoval);
    bool isStale(const UUID& id, std::int64_t sequence) const;
    ModelDownloadItem* row(const UUID& id);
    void removeRow(const UUID& id);
    std::int64_t elapsedMilliseconds(const UUID& id) const;
    void changed() const;

    MainExecutor& main_;
    Clock& clock_;
    RemovalScheduler scheduleRemoval_;
    std::vector<ModelDownloadItem> items_;
    std::map<UUID, Clock::MonotonicTime> startedAt_;
    std::map<UUID, std::int64_t> lastSequence_;
};

// A producer's handle on its row. Every operation may be called from any thread, returns at
// once and never throws; the center applies them on the main executor in the order they took
// the ticket's lock.
class ModelDownloadTicket {
public:
    ModelDownloadTicket(std::shared_ptr<ModelDownloadCenter> center, ModelDownloadKind kind, std::string displayName);

    const UUID& id() const { return id_; }
    ModelDownloadKind kind() const { return kind_; }
    const std::string& displayName() const { return displayName_; }

    void begin();
    void report(const ModelPreparationProgress& value);
    void complete();
    void fail(bool cancelled);

private:
    void enqueue(std::function<void(ModelDownloadCenter&, std::int64_t)> operation);

    const UUID id_;
    const std::shared_ptr<ModelDownloadCenter> center_;
    const ModelDownloadKind kind_;
    const std::string displayName_;
    std::mutex lock_;
    bool begun_ = false;
    bool finished_ = false;
    std::int64_t lastSentPercent_ = -1;
    std::optional<ModelPreparationProgress::Phase> lastSentPhase_;
    std::int64_t sequence_ = 0;
};

// Shows a row only once a preparation actually checks or downloads files, for producers that
// cannot tell in advance whether the model is on disk.
class ModelDownloadTicketPhaseBridge {
public:
    ModelDownloadTicketPhaseBridge(std::shared_ptr<ModelDownloadTicket> ticket, bool initiallyActive)
        : ticket_(std::move(ticket)), isActive_(initiallyActive) {}
    void forward(const ModelPreparationProgress& value);

private:
    std::shared_ptr<ModelDownloadTicket> ticket_;
    std::mutex lock_;
    bool isActive_;
};

}  // namespace tandrel
