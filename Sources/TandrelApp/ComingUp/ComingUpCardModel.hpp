#pragma once

#include <QObject>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Executor.hpp"
#include "Concurrency/SequenceChecker.hpp"
#include "Concurrency/WeakPtrFactory.hpp"
#include "TandrelApp/Calendar/ComingUpCard.hpp"

namespace tandrel {

class AppState;

// What the Coming Up card draws, computed from the upcoming events, the hidden occurrences and
// now: the current page's lines with their day badges and separators, the header's buttons, or
// the two-day empty state. The QML only binds to it. Main thread only.
class ComingUpCardModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QVariantList emptyDays READ emptyDays NOTIFY changed)
    Q_PROPERTY(bool showsTodayButton READ showsTodayButton NOTIFY changed)
    Q_PROPERTY(bool previousEnabled READ previousEnabled NOTIFY changed)
    Q_PROPERTY(bool nextEnabled READ nextEnabled NOTIFY changed)
    Q_PROPERTY(int pageIndex READ pageIndex NOTIFY changed)
    Q_PROPERTY(int pageCount READ pageCount NOTIFY changed)

public:
    static constexpr std::chrono::seconds timelinePeriod{30};

    explicit ComingUpCardModel(QObject* parent = nullptr);
    ~ComingUpCardModel() override;

    // The card of the dashboard: reads the state's upcoming events and hidden occurrences now and
    // whenever either changes. With a reference date that date is its now for good; without one
    // its now is the clock's, taken now and then every 30 seconds (so a meeting turns live at
    // most 30 seconds late). The state, clock and executor outlive the model.
    void follow(const AppState& state, std::optional<Date> referenceDate, Clock& clock, Executor& main);

    // The published events and hidden keys; the page index follows a change of the page count.
    void setEvents(const std::vector<UnifiedCalendarEvent>& events, const std::set<std::string>& hiddenEventIDs);
    // The card's now (its 30-second tick, or a fixed reference date).
    void setNow(Date now);
    // Called with the clicked event: the controller opens its meeting or its preview.
    void setOnOpen(std::function<void(const UnifiedCalendarEvent&)> onOpen) { onOpen_ = std::move(onOpen); }

    QVariantList rows() const;
    QVariantList emptyDays() const;
    bool showsTodayButton() const { return paging_.showsTodayButton(); }
    bool previousEnabled() const { return !paging_.previousDisabled(); }
    bool nextEnabled() const { return !paging_.nextDisabled(pages_.size()); }
    int pageIndex() const { return static_cast<int>(paging_.pageIndex()); }
    int pageCount() const { return static_cast<int>(pages_.size()); }
    const std::vector<ComingUpCard::Row>& currentRows() const { return rows_; }

    Q_INVOKABLE void today();
    Q_INVOKABLE void previous();
    Q_INVOKABLE void next();
    Q_INVOKABLE void open(int row);

Q_SIGNALS:
    void changed();

private:
    void recompute();
    void scheduleTick();
    QVariantMap dayBadge(Date day) const;

    std::vector<std::vector<ComingUpCard::DayGroup>> pages_;
    std::vector<ComingUpCard::Row> rows_;
    ComingUpCard::Paging paging_;
    Date now_{};
    std::function<void(const UnifiedCalendarEvent&)> onOpen_;
    Clock* clock_ = nullptr;
    Executor* main_ = nullptr;
    std::optional<Clock::TimerId> tick_;
    // Detached until follow() binds it to the main executor.
    SequenceChecker mainThread_;
    // Held weakly by the pending tick, which does nothing once the model is gone.
    WeakPtrFactory<ComingUpCardModel> weakFactory_{*this};
};

}  // namespace tandrel
