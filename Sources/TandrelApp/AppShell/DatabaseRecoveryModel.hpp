#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <string>

#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/AppShell/DatabaseRecoveryProjection.hpp"

namespace tandrel {

// The view model of the library recovery view: the projection of the state's availability,
// followed as it changes, the two actions the caller chose, and what the user needs to mend the
// library by hand: why it was refused, which file it is, and a way to its folder.
class DatabaseRecoveryModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY projectionChanged)
    Q_PROPERTY(QString message READ message NOTIFY projectionChanged)
    Q_PROPERTY(QString retryTitle READ retryTitle NOTIFY projectionChanged)
    Q_PROPERTY(bool retryEnabled READ retryEnabled NOTIFY projectionChanged)
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY projectionChanged)
    Q_PROPERTY(QString retryHelp READ retryHelp NOTIFY projectionChanged)
    Q_PROPERTY(QString accessibilityValue READ accessibilityValue NOTIFY projectionChanged)
    Q_PROPERTY(QString reason READ reason NOTIFY projectionChanged)
    Q_PROPERTY(QString libraryPath READ libraryPath NOTIFY projectionChanged)

public:
    DatabaseRecoveryModel(AppState& state, std::function<void()> retry, std::function<void()> quit,
                          QObject* parent = nullptr);

    DatabaseRecoveryProjection projection() const;
    QString title() const { return QString::fromStdString(projection().title); }
    QString message() const { return QString::fromStdString(projection().message); }
    QString retryTitle() const { return QString::fromStdString(projection().retryTitle); }
    bool retryEnabled() const { return projection().retryEnabled; }
    bool isChecking() const { return state_.databaseAvailability() == DatabaseAvailabilityState::checking(); }
    QString retryHelp() const { return QString::fromStdString(projection().retryHelp()); }
    QString accessibilityValue() const { return QString::fromStdString(projection().accessibilityValue); }
    // Why the library is unavailable, with the failure that made it so when one is known; empty
    // while it is not unavailable.
    QString reason() const;
    // The library file once the caller named it; empty before.
    QString libraryPath() const { return QString::fromStdString(libraryFile_.string()); }

    // The library file and how to show it in the file manager.
    void setLibraryFile(std::filesystem::path file, std::function<void()> reveal);
    // The failure that made the library unavailable (an error's description); forgotten when
    // the availability changes.
    void setFailureDetail(std::string detail);

    Q_INVOKABLE void retry();
    Q_INVOKABLE void quit();
    Q_INVOKABLE void showLibraryFolder();

Q_SIGNALS:
    void projectionChanged();

private:
    AppState& state_;
    std::function<void()> retry_;
    std::function<void()> quit_;
    std::filesystem::path libraryFile_;
    std::function<void()> reveal_;
    std::string failureDetail_;
};

}  // namespace tandrel
