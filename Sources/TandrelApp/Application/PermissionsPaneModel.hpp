#pragma once

#include <QObject>
#include <QVariantList>

#include <memory>

#include "Concurrency/Clock.hpp"
#include "Concurrency/Executor.hpp"
#include "TandrelApp/Application/PermissionProbe.hpp"
#include "TandrelApp/Application/PermissionStatusPoll.hpp"

namespace tandrel {

class ScreenContextSwitch;

// The Permissions page: five rows over the desktop's answers, read again every 2.5 seconds while
// the page is shown. A missing permission says how to grant it on this desktop, and its "Allow"
// does what this desktop can: turn the assistive technologies on, open the sound settings, or
// read again. Main thread only; the probe and the switch outlive it.
class PermissionsPaneModel final : public QObject {
    Q_OBJECT
    // One {id, title, description, granted} per permission, in the page's order; the description
    // of a missing permission is how to grant it.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

public:
    PermissionsPaneModel(PermissionProbe& probe, ScreenContextSwitch& screenContext, Executor& main, Clock& clock,
                         QObject* parent = nullptr);

    QVariantList rows() const;
    const PermissionFacts& facts() const { return facts_; }

    // The page shows or leaves: polling follows it.
    Q_INVOKABLE void pageShown();
    Q_INVOKABLE void pageHidden();
    Q_INVOKABLE void refresh();
    // A row's "Allow", by its id ("microphone", "accessibility", ...).
    Q_INVOKABLE void allow(const QString& id);

Q_SIGNALS:
    void changed();

private:
    PermissionProbe& probe_;
    ScreenContextSwitch& screenContext_;
    PermissionFacts facts_;
    bool read_ = false;
    std::unique_ptr<PermissionStatusPoll> poll_;
};

}  // namespace tandrel
