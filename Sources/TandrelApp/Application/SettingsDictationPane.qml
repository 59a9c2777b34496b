// The Dictation page: one card of the clean-up switch and model, the media and system-audio
// switches and the app context, each bound to `dictationPane`.
import QtQuick
import QtQuick.Controls

SettingsCard {
    id: pane
    objectName: "settings.dictationPane"

    Component.onCompleted: dictationPane.refresh()

    SettingsRow {
        title: "AI transcript cleanup"
        description: "On-device pass that fixes punctuation and obvious errors"
        showsSeparator: true
        SettingsToggle {
            name: "AI transcript cleanup"
            checked: dictationPane.postProcessorEnabled
            onToggled: on => dictationPane.setPostProcessorEnabled(on)
        }
    }
    SettingsRow {
        visible: dictationPane.postProcessorEnabled
        height: visible ? 64 : 0
        title: "Cleanup model"
        showsSeparator: true
        Row {
            height: 28
            Text {
                visible: dictationPane.cleanupModels.length === 0
                anchors.verticalCenter: parent.verticalCenter
                text: "Download a cleanup model in Models"
                font.pixelSize: 13
                color: theme.textTertiary
            }
            SettingsMenu {
                visible: dictationPane.cleanupModels.length > 0
                name: "Cleanup model"
                selection: dictationPane.cleanupModelTitle
                options: dictationPane.cleanupModels
                onPicked: value => dictationPane.selectCleanupModel(value)
            }
        }
    }
    SettingsRow {
        title: "Pause media during dictation"
        showsSeparator: true
        SettingsToggle {
            name: "Pause media during dictation"
            checked: dictationPane.pauseMedia
            onToggled: on => dictationPane.setPauseMedia(on)
        }
    }
    SettingsRow {
        title: "Mute system audio during dictation"
        showsSeparator: true
        SettingsToggle {
            name: "Mute system audio during dictation"
            checked: dictationPane.muteSystemAudio
            onToggled: on => dictationPane.setMuteSystemAudio(on)
        }
    }
    SettingsRow {
        title: "App context"
        description: "Requires Screen Recording; extraction stays on this Mac"
        Row {
            height: 28
            SettingsToggle {
                visible: dictationPane.screenRecordingGranted
                anchors.verticalCenter: parent.verticalCenter
                name: "App context"
                checked: dictationPane.screenContextEnabled
                onToggled: on => dictationPane.setScreenContext(on)
            }
            Button {
                visible: !dictationPane.screenRecordingGranted
                height: 28
                text: "Allow"
                onClicked: dictationPane.setScreenContext(true)
            }
        }
    }
}
