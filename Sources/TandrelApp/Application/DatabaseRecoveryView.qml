import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The library recovery surface: what is happening, Retry and Quit. Everything comes from `recovery`.
Rectangle {
    id: root
    implicitWidth: 480
    implicitHeight: 380
    color: palette.window
    Accessible.role: Accessible.Grouping
    Accessible.name: "Local library recovery"
    objectName: "databaseRecovery.root"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 32
        spacing: 20

        Text {
            Layout.alignment: Qt.AlignHCenter
            text: "\u26A0"
            font.pixelSize: 34
            color: "#7c6cf0"
            Accessible.ignored: true
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 8
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: recovery.title
                font.pixelSize: 20
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
            }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: recovery.message
                opacity: 0.7
            }
            Label {
                objectName: "databaseRecovery.reason"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                visible: recovery.reason.length > 0
                text: recovery.reason
                Accessible.name: recovery.reason
            }
            Label {
                objectName: "databaseRecovery.libraryPath"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WrapAnywhere
                visible: recovery.libraryPath.length > 0
                text: "Library file: " + recovery.libraryPath
                opacity: 0.7
                Accessible.name: text
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            spacing: 12
            Button {
                objectName: "databaseRecovery.showFolder"
                text: "Show in Folder"
                visible: recovery.libraryPath.length > 0
                onClicked: recovery.showLibraryFolder()
                ToolTip.text: "Show the library file in the file manager"
                ToolTip.visible: hovered
                Accessible.name: "Show library file in folder"
            }
            Button {
                objectName: "databaseRecovery.quit"
                text: "Quit"
                onClicked: recovery.quit()
                ToolTip.text: "Quit Velloro. Retry is required to verify the library\u2019s current state."
                ToolTip.visible: hovered
                Accessible.description: "Quits Velloro. Retry is required to verify the local library\u2019s current state."
            }
            Button {
                objectName: "databaseRecovery.retry"
                id: retryButton
                enabled: recovery.retryEnabled
                implicitWidth: Math.max(92, implicitContentWidth + leftPadding + rightPadding)
                onClicked: recovery.retry()
                background: Rectangle {
                    radius: 4
                    color: retryButton.enabled ? (retryButton.down ? "#6353d9" : "#7c6cf0") : "#b9b1f3"
                }
                contentItem: RowLayout {
                    spacing: 8
                    BusyIndicator {
                        visible: recovery.isChecking
                        running: recovery.isChecking
                        Layout.preferredWidth: 16
                        Layout.preferredHeight: 16
                        Accessible.ignored: true
                    }
                    Label {
                        text: recovery.retryTitle
                        color: "white"
                    }
                }
                ToolTip.text: recovery.retryHelp
                ToolTip.visible: hovered
                Accessible.name: "Retry library check"
                Accessible.description: "Verifies the local library\u2019s current state before access resumes."
            }
        }
    }

    Shortcut { sequence: StandardKey.Cancel; onActivated: recovery.quit() }
    Shortcut { sequences: ["Return", "Enter"]; enabled: recovery.retryEnabled; onActivated: recovery.retry() }
}
