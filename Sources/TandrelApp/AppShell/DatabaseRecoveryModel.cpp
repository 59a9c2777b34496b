#include "TandrelApp/AppShell/DatabaseRecoveryModel.hpp"

namespace tandrel {

DatabaseRecoveryModel::DatabaseRecoveryModel(AppState& state, std::function<void()> retry, std::function<void()> quit,
                                             QObject* parent)
    : QObject(parent), state_(state), retry_(std::move(retry)), quit_(std::move(quit))
{
    connect(&state_, &AppState::databaseAvailabilityChanged, this, &DatabaseRecoveryModel::projectionChanged);
}

DatabaseRecoveryProjection DatabaseRecoveryModel::projection() const
{
    return DatabaseRecoveryProjection::forAvailability(state_.databaseAvailability());
}

void DatabaseRecoveryModel::retry()
{
    if (retryEnabled() && retry_) {
        retry_();
    }
}

void DatabaseRecoveryModel::quit()
{
    if (quit_) {
        quit_();
    }
}

}  // namespace tandrel
