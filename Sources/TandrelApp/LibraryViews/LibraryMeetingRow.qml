// One meeting of the library sidebar: title over the meta line, highlighted while selected or
// hovered, opened by a click or Return, with its actions in a context menu. The row changes
// nothing itself: `meetingActions` carries out what it asks, `dialogs` asks before deleting or
// creating a folder.
import QtQuick
import QtQuick.Controls

AbstractButton {
    id: row
    required property var meetingID
    required property string title
    required property string timeLabel
    required property string durationLabel
    required property string typeLabel
    required property int participantCount
    required property bool showsRecording
    required property string metaSpoken
    required property bool selected
    required property bool canDelete
    required property bool hasRecordingFile
    required property var folderID

    required property var dialogs

    objectName: "meetings.row." + meetingID
    height: 64
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: metaSpoken
    Accessible.selected: selected
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: "Open meeting"

    onClicked: meetingActions.open(meetingID)
    Keys.onReturnPressed: meetingActions.open(meetingID)
    Keys.onEnterPressed: meetingActions.open(meetingID)

    background: Rectangle {
        x: 4
        y: 0.5
        width: row.width - 8
        height: row.height - 1
        radius: 16
        color: row.selected || row.hovered ? theme.backgroundDeep : "transparent"
    }

    contentItem: Column {
        leftPadding: 16
        rightPadding: 16
        topPadding: 12
        spacing: 4
        Text {
            width: row.width - 32
            text: row.title
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 13
            font.weight: Font.Medium
            color: theme.textPrimary
        }
        Row {
            height: 18
            spacing: 8
            component MetaText: Text {
                anchors.verticalCenter: parent.verticalCenter
                font.pixelSize: 12
                color: theme.textSecondary
            }
            component MetaDot: Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 2
                height: 2
                radius: 1
                color: theme.textSecondary
            }
            MetaText { visible: row.timeLabel !== ""; text: row.timeLabel }
            MetaDot { visible: row.timeLabel !== "" }
            MetaText { text: row.durationLabel }
            MetaDot { visible: row.typeLabel !== "" }
            MetaText { visible: row.typeLabel !== ""; text: row.typeLabel }
            MetaDot { visible: row.participantCount > 0 }
            Row {
                visible: row.participantCount > 0
                anchors.verticalCenter: parent.verticalCenter
                spacing: 4
                MetaText { text: symbols.glyph("person.fill"); font.family: symbols.fontFamily; font.pixelSize: 11 }
                MetaText { text: row.participantCount }
            }
            MetaDot { visible: row.showsRecording }
            Text {
                visible: row.showsRecording
                anchors.verticalCenter: parent.verticalCenter
                text: symbols.glyph("waveform")
                font.family: symbols.fontFamily
                font.pixelSize: 12
                color: theme.recording
                Accessible.role: Accessible.Graphic
                Accessible.name: "Recording available"
            }
        }
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: rowMenu.popup()
    }
    Keys.onMenuPressed: rowMenu.popup(row, 16, row.height / 2)

    Menu {
        id: rowMenu
        objectName: "meetings.rowMenu"
        MenuItem {
            text: "Open"
            onTriggered: meetingActions.open(row.meetingID)
        }
        Menu {
            id: folderMenu
            title: "Move to Folder"
            MenuItem {
                text: "Unfiled"
                checkable: true
                checked: row.folderID < 0
                onTriggered: meetingActions.moveToFolder(row.meetingID, -1)
            }
            MenuSeparator {}
            Instantiator {
                model: libraryFolders
                delegate: MenuItem {
                    required property var folderID
                    required property string name
                    text: name
                    checkable: true
                    checked: row.folderID === folderID
                    onTriggered: meetingActions.moveToFolder(row.meetingID, folderID)
                }
                onObjectAdded: (index, object) => folderMenu.insertItem(index + 2, object)
                onObjectRemoved: (index, object) => folderMenu.removeItem(object)
            }
            MenuSeparator {}
            MenuItem {
                text: "New Folder..."
                onTriggered: row.dialogs.askNewFolder(row.meetingID)
            }
        }
        MenuItem {
            text: "Open Recording Folder"
            visible: row.hasRecordingFile
            height: visible ? implicitHeight : 0
            onTriggered: meetingActions.revealRecording(row.meetingID)
        }
        MenuSeparator {
            visible: row.canDelete
            height: visible ? implicitHeight : 0
        }
        MenuItem {
            text: "Delete"
            visible: row.canDelete
            height: visible ? implicitHeight : 0
            onTriggered: row.dialogs.askDelete(row.meetingID)
        }
    }
}
