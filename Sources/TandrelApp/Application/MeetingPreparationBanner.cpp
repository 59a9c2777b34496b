#include "TandrelApp/Application/MeetingPreparationBanner.hpp"

#include <algorithm>
#include <cmath>

namespace tandrel {

MeetingPreparationBanner::MeetingPreparationBanner(const AppState& state, std::function<void()> onCancel, QObject* parent)
    : QObject(parent), state_(state), onCancel_(std::move(onCancel))
{
    connect(&state_, &AppState::isMeetingStartingChanged, this, &MeetingPreparationBanner::changed);
    connect(&state_, &AppState::meetingStartStatusChanged, this, &MeetingPreparationBanner::changed);
    connect(&state_, &AppState::meetingStartProgressChanged, this, &MeetingPreparationBanner::changed);
}

QString MeetingPreparationBanner::statusText() const
{
    const auto& status = state_.meetingStartStatus();
    return status ? QString::fromStdString(*status) : QString::fromLatin1(pendingStatusText);
}

double MeetingPreparationBanner::progress() const
{
    const double value = state_.meetingStartProgress().value_or(0);
    return std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0);
}

void MeetingPreparationBanner::cancel()
{
    if (onCancel_) {
        onCancel_();
    }
}

}  // namespace tandrel
