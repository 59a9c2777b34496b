#include "TandrelApp/LocalSpeechEngines/ModelDownloadCenter.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

#include "TandrelCore/Logging/Log.hpp"

namespace tandrel {
namespace {

constexpr double readyRowLifetimeSeconds = 0.8;
constexpr double failedRowLifetimeSeconds = 4.0;

StaticText kindToken(ModelDownloadKind kind) {
    switch (kind) {
        case ModelDownloadKind::asrModel: return "asr";
        case ModelDownloadKind::vad: return "vad";
        case ModelDownloadKind::offlineDiarizer: return "diarizer_offline";
        case ModelDownloadKind::legacyDiarizer: return "diarizer_legacy";
        case ModelDownloadKind::streamingDiarizer: return "diarizer_streaming";
        case ModelDownloadKind::postProcessor: return "post_processor";
        case ModelDownloadKind::chatModel: return "chat_llm";
        case ModelDownloadKind::privacyFilter: return "privacy_filter";
    }
    return "asr";
}

ModelDownloadItem::Phase itemPhase(ModelPreparationProgress::Phase phase) {
    return static_cast<ModelDownloadItem::Phase>(static_cast<int>(phase));
}

bool isActive(const ModelDownloadItem& item) {
    return item.phase != ModelDownloadItem::Phase::ready && item.phase != ModelDownloadItem::Phase::failed;
}

}  // namespace

std::string_view logToken(ModelDownloadKind kind) { return kindToken(kind).view(); }

const ModelDownloadSummary ModelDownloadSummary::empty{};

std::vector<ModelDownloadItem> ModelDownloadSummary::activeItems() const {
    std::vector<ModelDownloadItem> active;
    std::copy_if(items.begin(), items.end(), std::back_inserter(active), isActive);
    return active;
}

bool ModelDownloadSummary::allActiveItemsDownloading() const {
    if (std::any_of(items.begin(), items.end(),
                    [](const ModelDownloadItem& item) { return item.phase == ModelDownloadItem::Phase::failed; })) {
        return false;
    }
    const auto active = activeItems();
    return !active.empty() && std::all_of(active.begin(), active.end(), [](const ModelDownloadItem& item) {
        return item.phase == ModelDownloadItem::Phase::downloading;
    });
}

std::optional<double> ModelDownloadSummary::aggregateFraction() const {
    if (!allActiveItemsDownloading()) {
        return std::nullopt;
    }
    const auto active = activeItems();
    if (active.size() == 1) {
        return active.front().fraction;
    }
    std::int64_t completed = 0;
    std::int64_t total = 0;
    for (const auto& item : active) {
        if (!item.completedBytes || !item.totalBytes || *item.totalBytes < 1) {
            return std::nullopt;
        }
        if (__builtin_add_overflow(completed, *item.completedBytes, &completed) ||
            __builtin_add_overflow(total, *item.totalBytes, &total)) {
            return std::nullopt;
        }
    }
    if (total < 1) {
        return std::nullopt;
    }
    const double fraction = static_cast<double>(completed) / static_cast<double>(total);
    return fraction <= 0 ? 0.0 : std::min(fraction, 1.0);
}

std::shared_ptr<ModelDownloadCenter> ModelDownloadCenter::make(MainExecutor& mainExecutor, Clock& clock) {
    RemovalScheduler scheduler = [&mainExecutor, &clock](double delaySeconds, std::function<void()> action) {
        const auto delay = std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(delaySeconds));
        clock.scheduleAfter(delay, [&mainExecutor, action = std::move(action)] { mainExecutor.post(action); });
    };
    return make(mainExecutor, clock, std::move(scheduler));
}

std::shared_ptr<ModelDownloadCenter> ModelDownloadCenter::make(MainExecutor& mainExecutor, Clock& clock,
                                                               RemovalScheduler scheduleRemoval) {
    return std::shared_ptr<ModelDownloadCenter>(new ModelDownloadCenter(mainExecutor, clock, std::move(scheduleRemoval)));
}

ModelDownloadCenter::ModelDownloadCenter(MainExecutor& mainExecutor, Clock& clock, RemovalScheduler scheduleRemoval)
    : main_(mainExecutor), clock_(clock), scheduleRemoval_(std::move(scheduleRemoval)) {}

std::shared_ptr<ModelDownloadTicket> ModelDownloadCenter::makeTicket(ModelDownloadKind kind, std::string displayName) {
    return std::make_shared<ModelDownloadTicket>(shared_from_this(), kind, std::move(displayName));
}

bool ModelDownloadCenter::isStale(const UUID& id, std::int64_t sequence) const {
    auto found = lastSequence_.find(id);
    return found == lastSequence_.end() ? sequence < 0 : found->second >= sequence;
}

ModelDownloadItem* ModelDownloadCenter::row(const UUID& id) {
    auto found = std::find_if(items_.begin(), items_.end(), [&](const ModelDownloadItem& item) { return item.id == id; });
    return found == items_.end() ? nullptr : &*found;
}

void ModelDownloadCenter::removeRow(const UUID& id) {
    auto found = std::find_if(items_.begin(), items_.end(), [&](const ModelDownloadItem& item) { return item.id == id; });
    if (found != items_.end()) {
        items_.erase(found);
    }
    lastSequence_.erase(id);
}

std::int64_t ModelDownloadCenter::elapsedMilliseconds(const UUID& id) const {
    auto found = startedAt_.find(id);
    if (found == startedAt_.end()) {
        return 0;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.monotonicNow() - found->second).count();
}

void ModelDownloadCenter::changed() const {
    if (onChange) {
        onChange();
    }
}

void ModelDownloadCenter::beginNow(const UUID& id, ModelDownloadKind kind, const std::string& displayName) {
    if (row(id) != nullptr) {
        return;
    }
    ModelDownloadItem item;
    item.id = id;
    item.kind = kind;
    item.displayName = displayName;
    item.status = "Checking model files...";
    items_.push_back(std::move(item));
    startedAt_[id] = clock_.monotonicNow();
    Log::download().publicNotice("model_download_started", {LogPublicField::constant("kind", kindToken(kind))});
    changed();
}

void ModelDownloadCenter::updateNow(const UUID& id, std::int64_t sequence, const ModelPreparationProgress& update) {
    ModelDownloadItem* item = row(id);
    if (isStale(id, sequence) || item == nullptr || item->phase == ModelDownloadItem::Phase::failed) {
        return;
    }
    lastSequence_[id] = sequence;
    item->phase = itemPhase(update.phase);
    item->fraction = update.fraction;
    item->completedBytes = update.completedBytes;
    item->totalBytes = update.totalBytes;
    item->status = update.status;
    changed();
}

void ModelDownloadCenter::completeNow(const UUID& id, ModelDownloadKind kind, std::int64_t sequence) {
    ModelDownloadItem* item = row(id);
    if (isStale(id, sequence) || item == nullptr) {
        return;
    }
    lastSequence_[id] = sequence;
    Log::download().publicNotice("model_download_completed", {LogPublicField::constant("kind", kindToken(kind)),
                                                              LogPublicField::milliseconds("elapsed_ms", elapsedMilliseconds(id))});
    startedAt_.erase(id);
    item->phase = ModelDownloadItem::Phase::ready;
    item->fraction.reset();
    item->completedBytes.reset();
    item->totalBytes.reset();
    item->status = "Ready";
    changed();
    scheduleRemoval_(readyRowLifetimeSeconds, [weak = weak_from_this(), id] {
        auto center = weak.lock();
        if (!center) {
            return;
        }
        ModelDownloadItem* current = center->row(id);
        if (current != nullptr && current->phase == ModelDownloadItem::Phase::ready) {
            center->removeRow(id);
            center->changed();
        }
    });
}

void ModelDownloadCenter::failNow(const UUID& id, ModelDownloadKind kind, bool cancelled, std::int64_t sequence) {
    ModelDownloadItem* item = row(id);
    if (isStale(id, sequence) || item == nullptr) {
        return;
    }
    lastSequence_[id] = sequence;
    Log::download().publicError("model_download_failed", {LogPublicField::constant("kind", kindToken(kind)),
                                                          LogPublicField::flag("cancelled", cancelled),
                                                          LogPublicField::milliseconds("elapsed_ms", elapsedMilliseconds(id))});
    startedAt_.erase(id);
    if (cancelled) {
        removeRow(id);
        changed();
        return;
    }
    item->phase = ModelDownloadItem::Phase::failed;
    item->fraction.reset();
    item->completedBytes.reset();
    item->totalBytes.reset();
    item->status = "Failed";
    changed();
    scheduleRemoval_(failedRowLifetimeSeconds, [weak = weak_from_this(), id] {
        auto center = weak.lock();
        if (center && center->row(id) != nullptr) {
            center->removeRow(id);
            center->changed();
        }
    });
}

ModelDownloadTicket::ModelDownloadTicket(std::shared_ptr<ModelDownloadCenter> center, ModelDownloadKind kind,
                                         std::string displayName)
    : id_(UUID::random()), center_(std::move(center)), kind_(kind), displayName_(std::move(displayName)) {}

// Called with the lock held: the main executor runs posts first in, first out, so the center
// sees one ticket's operations in the order they took the lock.
void ModelDownloadTicket::enqueue(std::function<void(ModelDownloadCenter&, std::int64_t)> operation) {
    const std::int64_t sequence = ++sequence_;
    center_->mainExecutor().post([center = center_, id = id_, kind = kind_, name = displayName_, sequence,
                                  operation = std::move(operation)] {
        center->beginNow(id, kind, name);
        if (operation) {
            operation(*center, sequence);
        }
    });
}

void ModelDownloadTicket::begin() {
    std::lock_guard guard(lock_);
    if (begun_ || finished_) {
        return;
    }
    begun_ = true;
    enqueue({});
}

void ModelDownloadTicket::report(const ModelPreparationProgress& value) {
    const std::int64_t percent = wholePercent(value.fraction).value_or(-1);
    std::lock_guard guard(lock_);
    if (finished_) {
        return;
    }
    const bool hadBegun = std::exchange(begun_, true);
    if (hadBegun && lastSentPhase_ == value.phase && percent == lastSentPercent_) {
        return;
    }
    lastSentPercent_ = percent;
    lastSentPhase_ = value.phase;
    enqueue([id = id_, value](ModelDownloadCenter& center, std::int64_t sequence) { center.updateNow(id, sequence, value); });
}

void ModelDownloadTicket::complete() {
    std::lock_guard guard(lock_);
    if (finished_) {
        return;
    }
    finished_ = true;
    if (begun_) {
        enqueue([id = id_, kind = kind_](ModelDownloadCenter& center, std::int64_t sequence) {
            center.completeNow(id, kind, sequence);
        });
    }
}

void ModelDownloadTicket::fail(bool cancelled) {
    std::lock_guard guard(lock_);
    if (finished_) {
        return;
    }
    finished_ = true;
    if (begun_) {
        enqueue([id = id_, kind = kind_, cancelled](ModelDownloadCenter& center, std::int64_t sequence) {
            center.failNow(id, kind, cancelled, sequence);
        });
    }
}

void ModelDownloadTicketPhaseBridge::forward(const ModelPreparationProgress& value) {
    std::lock_guard guard(lock_);
    if (!isActive_) {
        if (value.phase != ModelPreparationProgress::Phase::checking &&
            value.phase != ModelPreparationProgress::Phase::downloading) {
            return;
        }
        isActive_ = true;
    }
    ticket_->report(value);
}

}  // namespace tandrel
