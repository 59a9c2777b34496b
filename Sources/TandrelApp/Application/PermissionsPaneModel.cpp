#include "TandrelApp/Application/PermissionsPaneModel.hpp"

#include <QVariantMap>

#include "TandrelApp/Application/ScreenContextSwitch.hpp"

namespace tandrel {

namespace {

struct PermissionRowTexts {
    const char* id;
    const char* title;
    const char* description;
    const char* howToGrant;
    bool PermissionFacts::*granted;
};
constexpr PermissionRowTexts permissionRowTexts[] = {
    {"microphone", "Microphone", "Records your voice on meetings and dictation",
     "Start PipeWire or PulseAudio and connect a microphone", &PermissionFacts::microphone},
    {"accessibility", "Accessibility", "Pastes dictated text into other apps",
     "Turn on assistive technologies in the desktop's accessibility settings", &PermissionFacts::accessibility},
    {"inputMonitoring", "Input Monitoring", "Detects your dictation shortcut",
     "Use an X11 session: this desktop does not share key events", &PermissionFacts::inputMonitoring},
    {"screenRecording", "Screen Recording", "Captures meeting audio and optional screen context",
     "Use an X11 session: this desktop does not let apps read the screen", &PermissionFacts::screenRecording},
    {"systemAudio", "System Audio", "Records audio from meeting apps",
     "Start PipeWire or PulseAudio with an output device", &PermissionFacts::systemAudio},
};

}  // namespace

PermissionsPaneModel::PermissionsPaneModel(PermissionProbe& probe, ScreenContextSwitch& screenContext, Executor& main,
                                           Clock& clock, QObject* parent)
    : QObject(parent), probe_(probe), screenContext_(screenContext),
      poll_(std::make_unique<PermissionStatusPoll>(main, clock, [this] { refresh(); }))
{
}

QVariantList PermissionsPaneModel::rows() const
{
    QVariantList list;
    for (const PermissionRowTexts& row : permissionRowTexts) {
        const bool granted = facts_.*row.granted;
        // Before the first read nothing is known missing yet.
        const bool missing = read_ && !granted;
        list.push_back(QVariantMap{
            {"id", QString::fromLatin1(row.id)},
            {"title", QString::fromLatin1(row.title)},
            {"description", QString::fromLatin1(missing ? row.howToGrant : row.description)},
            {"granted", granted},
        });
    }
    return list;
}

void PermissionsPaneModel::pageShown() { poll_->selectPane("permissions"); }

void PermissionsPaneModel::pageHidden() { poll_->selectPane(""); }

void PermissionsPaneModel::refresh()
{
    const PermissionFacts facts = probe_.read();
    // The screen-context request waiting for the screen settles with the same read.
    screenContext_.refreshPermissionStatus();
    if (read_ && facts == facts_) {
        return;
    }
    facts_ = facts;
    read_ = true;
    Q_EMIT changed();
}

void PermissionsPaneModel::allow(const QString& id)
{
    if (id == QLatin1String("accessibility")) {
        probe_.allowAccessibility();
    } else if (id == QLatin1String("microphone") || id == QLatin1String("systemAudio")) {
        probe_.openSoundSettings();
    }
    refresh();
}

}  // namespace tandrel
