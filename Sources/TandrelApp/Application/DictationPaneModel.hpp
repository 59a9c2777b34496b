#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

#include "TandrelApp/Transcription/PostProcessorOption.hpp"

namespace tandrel {

class AppController;
class SettingsPaneChanges;
class ScreenContextSwitch;

// The Dictation page: the on-device clean-up switch and its model, pausing media and muting the
// system audio while dictating, and the app-context switch, which needs the screen to be
// readable ("Allow" until it is). Main thread only; the controller, the changes and the switch
// outlive it.
class DictationPaneModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool postProcessorEnabled READ postProcessorEnabled NOTIFY changed)
    // The clean-up models on disk, by label; empty shows the hint to download one.
    Q_PROPERTY(QStringList cleanupModels READ cleanupModels NOTIFY changed)
    Q_PROPERTY(QString cleanupModelTitle READ cleanupModelTitle NOTIFY changed)
    Q_PROPERTY(bool pauseMedia READ pauseMedia NOTIFY changed)
    Q_PROPERTY(bool muteSystemAudio READ muteSystemAudio NOTIFY changed)
    Q_PROPERTY(bool screenContextEnabled READ screenContextEnabled NOTIFY changed)
    Q_PROPERTY(bool screenRecordingGranted READ screenRecordingGranted NOTIFY changed)

public:
    // `downloadedModels` lists the clean-up models whose files are on disk, read on each refresh.
    DictationPaneModel(AppController& controller, SettingsPaneChanges& changes, ScreenContextSwitch& screenContext,
                       std::function<std::vector<PostProcessorOption>()> downloadedModels, QObject* parent = nullptr);

    bool postProcessorEnabled() const;
    QStringList cleanupModels() const;
    // The active model's label when it is on disk, else the first one's.
    QString cleanupModelTitle() const;
    bool pauseMedia() const;
    bool muteSystemAudio() const;
    bool screenContextEnabled() const;
    bool screenRecordingGranted() const;

    // The page comes on screen or is polled: the models on disk and the permission read again.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void setPostProcessorEnabled(bool enabled);
    Q_INVOKABLE void selectCleanupModel(const QString& label);
    Q_INVOKABLE void setPauseMedia(bool enabled);
    Q_INVOKABLE void setMuteSystemAudio(bool enabled);
    // The switch, or "Allow" (true) while the screen cannot be read.
    Q_INVOKABLE void setScreenContext(bool enabled);

Q_SIGNALS:
    void changed();

private:
    AppController& controller_;
    SettingsPaneChanges& changes_;
    ScreenContextSwitch& screenContext_;
    std::function<std::vector<PostProcessorOption>()> downloadedModels_;
    std::vector<PostProcessorOption> downloaded_;
};

}  // namespace tandrel
