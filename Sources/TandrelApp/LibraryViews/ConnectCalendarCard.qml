// The welcome card for a new user: connect the calendars, download the summarization model. Each
// button opens the settings on its pane through `previousMeetings`; an installed model shows a
// check mark instead of its button.
import QtQuick
import QtQuick.Controls

Column {
    id: card
    objectName: "meetings.connectCalendar"
    spacing: 0
    Accessible.role: Accessible.Pane
    Accessible.name: "Connect your calendars"

    component StepButton: AbstractButton {
        id: step
        height: 28
        width: label.implicitWidth + 16
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: text
        background: Rectangle {
            radius: 14
            color: step.hovered || step.pressed ? theme.backgroundDeep : "transparent"
            border.width: 1
            border.color: theme.backgroundBorder
            Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
        }
        contentItem: Text {
            id: label
            text: step.text
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 13
            font.weight: Font.Medium
            color: theme.textPrimary
        }
    }
    component StepRow: Rectangle {
        id: stepRow
        property alias icon: tile.children
        property string title
        property string subtitle
        default property alias trailing: trailingSlot.children
        width: Math.min(552, card.width)
        anchors.horizontalCenter: parent.horizontalCenter
        height: 64
        radius: 16
        color: theme.backgroundBase
        border.width: 1
        border.color: theme.backgroundBorder
        Row {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 12
            Rectangle {
                id: tile
                width: 40
                height: 40
                radius: 9
                anchors.verticalCenter: parent.verticalCenter
                color: theme.backgroundDeep
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 40 - trailingSlot.width - 2 * parent.spacing
                spacing: 4
                Text { width: parent.width; text: stepRow.title; elide: Text.ElideRight; font.pixelSize: 13; font.weight: Font.Medium; color: theme.textPrimary }
                Text { width: parent.width; text: stepRow.subtitle; elide: Text.ElideRight; font.pixelSize: 12; color: theme.textSecondary }
            }
            Item {
                id: trailingSlot
                width: childrenRect.width
                height: parent.height
            }
        }
    }

    Text {
        width: Math.min(704, card.width)
        anchors.horizontalCenter: parent.horizontalCenter
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        text: "Connect your calendars"
        font.pixelSize: 32
        font.weight: Font.Medium
        color: theme.textPrimary
    }
    Item { width: 1; height: 12 }
    Text {
        width: Math.min(552, card.width)
        anchors.horizontalCenter: parent.horizontalCenter
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.WordWrap
        lineHeightMode: Text.FixedHeight
        lineHeight: 18.5
        text: "Velloro will notify you about upcoming events and can start recording automatically. All the meetings will store locally on your computer. Fully transcribed, summarized, and searchable."
        font.pixelSize: 13
        color: theme.textSecondary
    }
    Item { width: 1; height: 32 }
    Column {
        width: card.width
        spacing: 12
        StepRow {
            title: "Internet calendars"
            subtitle: "Setting → Privacy & Security → Calendars"
            icon: Column {
                anchors.centerIn: parent
                spacing: 1
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "Tue"; font.pixelSize: 8; font.weight: Font.DemiBold; color: theme.recording }
                Text { anchors.horizontalCenter: parent.horizontalCenter; text: "1"; font.pixelSize: 15; font.weight: Font.DemiBold; color: theme.textPrimary }
            }
            StepButton {
                objectName: "meetings.connectCalendar.connect"
                anchors.verticalCenter: parent.verticalCenter
                text: "Connect"
                onClicked: previousMeetings.connectCalendars()
            }
        }
        StepRow {
            title: "Download summarization model"
            subtitle: "Summarize all your recordings automatically"
            icon: Text {
                anchors.centerIn: parent
                text: symbols.glyph("sparkles")
                font.family: symbols.fontFamily
                font.pixelSize: 16
                color: Qt.rgba(theme.textPrimary.r, theme.textPrimary.g, theme.textPrimary.b, 0.75)
            }
            StepButton {
                objectName: "meetings.connectCalendar.download"
                visible: !previousMeetings.languageModelInstalled
                anchors.verticalCenter: parent.verticalCenter
                text: "Download"
                onClicked: previousMeetings.downloadModel()
            }
            Text {
                visible: previousMeetings.languageModelInstalled
                anchors.verticalCenter: parent.verticalCenter
                width: 24
                height: 24
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: symbols.glyph("checkmark")
                font.family: symbols.fontFamily
                font.pixelSize: 12
                color: theme.success
                Accessible.role: Accessible.Graphic
                Accessible.name: "Installed"
            }
        }
    }
}
