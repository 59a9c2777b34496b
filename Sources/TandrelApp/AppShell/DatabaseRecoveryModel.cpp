#include "TandrelApp/AppShell/DatabaseRecoveryModel.hpp"

namespace tandrel {

namespace {

const char* recoveryReasonSentence(DatabaseUnavailableReasonCode reason)
{
    switch (reason) {
        case DatabaseUnavailableReasonCode::newerAppRequired: return "The library was written by a newer version of Velloro.";
        case DatabaseUnavailableReasonCode::invalidSchema: return "The file is not a library this version of Velloro can use.";
        case DatabaseUnavailableReasonCode::integrityCheckFailed: return "SQLite found damage in the library file.";
        case DatabaseUnavailableReasonCode::storageUnavailable: return "The library file could not be opened as a library.";
        case DatabaseUnavailableReasonCode::readFailed: return "Reading the library file failed.";
        case DatabaseUnavailableReasonCode::writeFailed: return "Writing to the library file failed.";
    }
    return "";
}

}  // namespace

DatabaseRecoveryModel::DatabaseRecoveryModel(AppState& state, std::function<void()> retry, std::function<void()> quit,
                                             QObject* parent)
    : QObject(parent), state_(state), retry_(std::move(retry)), quit_(std::move(quit))
{
    connect(&state_, &AppState::databaseAvailabilityChanged, this, [this] {
        failureDetail_.clear();
        Q_EMIT projectionChanged();
    });
}

QString DatabaseRecoveryModel::reason() const
{
    const auto reason = state_.databaseAvailability().reason();
    if (!reason) {
        return {};
    }
    std::string text = recoveryReasonSentence(*reason);
    if (!failureDetail_.empty()) {
        text += " " + failureDetail_ + (failureDetail_.ends_with('.') ? "" : ".");
    }
    return QString::fromStdString(text);
}

void DatabaseRecoveryModel::setLibraryFile(std::filesystem::path file, std::function<void()> reveal)
{
    libraryFile_ = std::move(file);
    reveal_ = std::move(reveal);
    Q_EMIT projectionChanged();
}

void DatabaseRecoveryModel::setFailureDetail(std::string detail)
{
    failureDetail_ = std::move(detail);
    Q_EMIT projectionChanged();
}

void DatabaseRecoveryModel::showLibraryFolder()
{
    if (reveal_) {
        reveal_();
    }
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
