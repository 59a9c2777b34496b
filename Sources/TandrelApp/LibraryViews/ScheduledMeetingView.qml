// The preview of a calendar meeting not yet recorded: title, Meeting/Template/Time rows, three
// tabs and the status card or the prepared note. Everything comes from `preview`
// (ScheduledMeetingPreviewModel).
import QtQuick
import QtQuick.Controls

Item {
    id: screen
    objectName: "meeting.scheduledPreview"
    Accessible.role: Accessible.Pane
    Accessible.name: preview.title

    // The status and the day words follow the clock.
    Timer { interval: 15000; repeat: true; running: true; onTriggered: preview.refresh() }
    Component.onCompleted: preview.refresh()

    component MetadataRow: Row {
        required property string label
        default property alias value: valueHolder.data
        height: 28
        Text {
            width: 240
            height: 28
            verticalAlignment: Text.AlignVCenter
            text: parent.label
            font.pixelSize: 13
            color: theme.textSecondary
        }
        Item { id: valueHolder; width: 460; height: 28 }
    }
    component TabPill: AbstractButton {
        required property string tab
        required property string title
        height: 36
        hoverEnabled: true
        objectName: "scheduledPreview." + tab + "Tab"
        Accessible.role: Accessible.PageTab
        Accessible.name: title
        Accessible.checked: preview.selectedTab === tab
        onClicked: preview.selectTab(tab)
        background: Rectangle {
            radius: 18
            color: preview.selectedTab === parent.tab ? theme.backgroundBase
                                                      : (parent.hovered ? theme.backgroundBorder : theme.backgroundDeep)
        }
        contentItem: Text {
            text: parent.title
            font.pixelSize: 13
            color: preview.selectedTab === parent.tab ? theme.textPrimary : theme.textSecondary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
    component PillButton: AbstractButton {
        required property string title
        property string glyph: ""
        property color dot: "transparent"
        height: 36
        width: pillRow.implicitWidth + 32
        Accessible.role: Accessible.Button
        Accessible.name: title
        background: Rectangle { radius: 18; color: theme.backgroundDeep; border.color: theme.surfaceBorder }
        contentItem: Item {
            Row {
                id: pillRow
                anchors.centerIn: parent
                spacing: 6
                Rectangle { visible: parent.parent.parent.glyph === ""; width: 8; height: 8; radius: 4; anchors.verticalCenter: parent.verticalCenter; color: parent.parent.parent.dot }
                Text { visible: parent.parent.parent.glyph !== ""; text: parent.parent.parent.glyph; font.family: symbols.fontFamily; font.pixelSize: 14; color: theme.textPrimary; anchors.verticalCenter: parent.verticalCenter }
                Text { text: parent.parent.parent.title; font.pixelSize: 13; color: theme.textPrimary; anchors.verticalCenter: parent.verticalCenter }
            }
        }
    }

    Column {
        width: 704
        anchors.horizontalCenter: parent.horizontalCenter
        topPadding: 62 - 48
        spacing: 24

        Text {
            width: parent.width
            text: preview.title
            font.pixelSize: 32
            font.weight: Font.Medium
            color: theme.textPrimary
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Column {
            spacing: 2
            MetadataRow {
                label: "Meeting"
                Row {
                    spacing: 8
                    anchors.verticalCenter: parent.verticalCenter
                    Text { text: symbols.glyph("calendar"); font.family: symbols.fontFamily; font.pixelSize: 14; color: theme.textPrimary }
                    Text { text: preview.title; font.pixelSize: 13; font.weight: Font.Medium; color: theme.textPrimary; elide: Text.ElideRight; width: 420 }
                }
            }
            MetadataRow {
                label: "Template"
                // The template button opens the menu of choices; a choice is stored for the occurrence.
                AbstractButton {
                    id: templateButton
                    objectName: "scheduledPreview.templateButton"
                    anchors.verticalCenter: parent.verticalCenter
                    width: templateRow.implicitWidth + 16
                    height: 26
                    hoverEnabled: true
                    Accessible.role: Accessible.ButtonMenu
                    Accessible.name: "Template: " + preview.templateName
                    onClicked: templateMenu.open()
                    background: Rectangle { radius: 6; color: templateButton.hovered ? theme.backgroundDeep : "transparent" }
                    contentItem: Item {
                        Row {
                            id: templateRow
                            spacing: 6
                            x: 8
                            anchors.verticalCenter: parent.verticalCenter
                            Text { text: preview.templateIcon; font.family: symbols.fontFamily; font.pixelSize: 14; color: theme.textPrimary }
                            Text { text: preview.templateName; font.pixelSize: 13; color: theme.textPrimary }
                            Text { text: symbols.glyph("chevron.down"); font.family: symbols.fontFamily; font.pixelSize: 12; color: theme.textSecondary }
                        }
                    }
                    Popup {
                        id: templateMenu
                        objectName: "scheduledPreview.templateMenu"
                        y: templateButton.height + 4
                        width: 280
                        padding: 4
                        height: Math.min(templateList.contentHeight + 8, 320)
                        background: Rectangle { radius: 10; color: theme.backgroundBase; border.color: theme.surfaceBorder }
                        contentItem: ListView {
                            id: templateList
                            clip: true
                            model: preview.templateChoices
                            Accessible.role: Accessible.PopupMenu
                            Accessible.name: "Templates"
                            delegate: AbstractButton {
                                id: choice
                                required property int index
                                required property string identifier
                                required property string name
                                required property string glyph
                                required property bool chosen
                                objectName: identifier
                                width: ListView.view.width
                                height: 30
                                hoverEnabled: true
                                Accessible.role: Accessible.MenuItem
                                Accessible.name: name
                                Accessible.checkable: true
                                Accessible.checked: chosen
                                onClicked: {
                                    preview.templateChoices.choose(index)
                                    templateMenu.close()
                                }
                                background: Rectangle { radius: 6; color: choice.hovered ? theme.backgroundDeep : "transparent" }
                                contentItem: Item {
                                    Row {
                                        x: 8
                                        spacing: 8
                                        anchors.verticalCenter: parent.verticalCenter
                                        Text { text: choice.glyph; font.family: symbols.fontFamily; font.pixelSize: 14; color: theme.textPrimary }
                                        Text { text: choice.name; width: 200; elide: Text.ElideRight; font.pixelSize: 13; color: theme.textPrimary }
                                        Text { visible: choice.chosen; text: symbols.glyph("checkmark"); font.family: symbols.fontFamily; font.pixelSize: 14; color: theme.accent }
                                    }
                                }
                            }
                        }
                    }
                }
            }
            MetadataRow {
                label: "Time"
                Text {
                    objectName: "scheduledPreview.time"
                    anchors.verticalCenter: parent.verticalCenter
                    text: preview.timeRange
                    font.pixelSize: 13
                    color: theme.textPrimary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "Time: " + text
                }
            }
        }
        Row {
            spacing: 4
            TabPill { tab: "summary"; title: "Summary"; width: 84 }
            TabPill { tab: "transcript"; title: "Transcript"; width: 88 }
            TabPill { tab: "notes"; title: "Notes"; width: 61 }
        }
        // The prepared note: every edit is stored for the occurrence.
        TextArea {
            id: noteEditor
            objectName: "scheduledPreview.note"
            visible: preview.selectedTab === "notes"
            width: parent.width
            height: 240
            placeholderText: "Add a note…"
            font.pixelSize: 15
            color: theme.textPrimary
            wrapMode: TextEdit.Wrap
            background: null
            Accessible.name: "Notes"
            text: preview.note
            onTextChanged: if (activeFocus && text !== preview.note) preview.editNote(text)
        }
        Column {
            visible: preview.selectedTab !== "notes"
            width: parent.width
            topPadding: 16 + 60
            spacing: 4
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: preview.statusTitle
                font.pixelSize: 15
                color: theme.textPrimary
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            Text {
                width: 480
                anchors.horizontalCenter: parent.horizontalCenter
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: preview.statusSubtitle
                font.pixelSize: 13
                color: theme.textSecondary
            }
            Item { width: 1; height: 16 }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 8
                PillButton {
                    objectName: "scheduledPreview.startRecording"
                    title: "Start recording"
                    dot: theme.recording
                    onClicked: preview.startRecording()
                }
                PillButton {
                    objectName: "scheduledPreview.join"
                    visible: preview.hasJoinLink
                    title: "Join meeting"
                    glyph: symbols.glyph("video.fill")
                    onClicked: preview.join()
                }
            }
        }
    }
}
