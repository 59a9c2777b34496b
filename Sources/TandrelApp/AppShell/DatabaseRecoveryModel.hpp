#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "TandrelApp/AppShell/AppState.hpp"
#include "TandrelApp/AppShell/DatabaseRecoveryProjection.hpp"

namespace tandrel {

// The view model of the library recovery view: the projection of the state's availability,
// followed as it changes, and the two actions the caller chose.
class DatabaseRecoveryModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY projectionChanged)
    Q_PROPERTY(QString message READ message NOTIFY projectionChanged)
    Q_PROPERTY(QString retryTitle READ retryTitle NOTIFY projectionChanged)
    Q_PROPERTY(bool retryEnabled READ retryEnabled NOTIFY projectionChanged)
    Q_PROPERTY(bool isChecking READ isChecking NOTIFY projectionChanged)
    Q_PROPERTY(QString retryHelp READ retryHelp NOTIFY projectionChanged)
    Q_PROPERTY(QString accessibilityValue READ accessibilityValue NOTIFY projectionChanged)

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

    Q_INVOKABLE void retry();
    Q_INVOKABLE void quit();

Q_SIGNALS:
    void projectionChanged();

private:
    AppState& state_;
    std::function<void()> retry_;
    std::function<void()> quit_;
};

}  // namespace tandrel
