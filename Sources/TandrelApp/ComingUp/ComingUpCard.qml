// The dashboard's Coming Up card. Everything it shows comes from `card` (ComingUpCardModel);
// the buttons hand their actions back to it.
import QtQuick

Item {
    id: root
    required property var card
    width: 520
    implicitHeight: column.implicitHeight

    readonly property color textPrimary: "#1d1d1f"
    readonly property color textSecondary: "#6e6e73"
    readonly property color backgroundBorder: "#e5e5ea"
    readonly property color backgroundHover: "#d1d1d6"
    readonly property color backgroundDeep: "#f2f2f7"
    readonly property color recording: Qt.rgba(251 / 255, 89 / 255, 44 / 255, 1)
    readonly property color todayGreen: Qt.rgba(94 / 255, 196 / 255, 0, 1)

    component DayBadge: Row {
        property var badge
        spacing: 6
        Text {
            height: 36
            text: badge.day
            font.pixelSize: 32
            font.weight: Font.Medium
            color: badge.isToday ? root.recording : root.textPrimary
        }
        Column {
            height: 36
            Text { text: badge.month; font.pixelSize: 11; font.weight: Font.Medium; color: root.textPrimary; opacity: 0.74 }
            Text { text: badge.weekday; font.pixelSize: 11; font.weight: Font.Medium; color: root.textPrimary; opacity: 0.74 }
        }
    }

    component PageButton: Rectangle {
        property string symbol
        property bool enabledState
        signal clicked
        width: 28
        height: 28
        radius: 14
        color: area.containsMouse && enabledState ? root.backgroundDeep : "transparent"
        Text {
            anchors.centerIn: parent
            text: parent.symbol
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: parent.enabledState ? root.textPrimary : root.textSecondary
        }
        MouseArea { id: area; anchors.fill: parent; hoverEnabled: true; enabled: parent.enabledState; onClicked: parent.clicked() }
    }

    Column {
        id: column
        width: parent.width
        spacing: 0

        Row {
            id: header
            width: parent.width
            height: 36
            spacing: 16
            Text {
                objectName: "comingUp.title"
                anchors.verticalCenter: parent.verticalCenter
                text: "Coming Up"
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: root.textPrimary
            }
            Item { width: header.width - 100 - buttons.width - 32; height: 1 }
            Row {
                id: buttons
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Rectangle {
                    objectName: "comingUp.todayButton"
                    visible: root.card.showsTodayButton
                    width: todayLabel.implicitWidth + 24
                    height: 28
                    radius: 14
                    color: todayArea.containsMouse ? root.backgroundDeep : "transparent"
                    Text { id: todayLabel; anchors.centerIn: parent; text: "Today"; font.pixelSize: 13; color: root.textPrimary }
                    MouseArea { id: todayArea; anchors.fill: parent; hoverEnabled: true; onClicked: root.card.today() }
                }
                PageButton { symbol: "‹"; enabledState: root.card.previousEnabled; onClicked: root.card.previous() }
                PageButton { symbol: "›"; enabledState: root.card.nextEnabled; onClicked: root.card.next() }
            }
        }

        Item { width: 1; height: 32 }

        Repeater {
            model: root.card.rows
            delegate: Column {
                required property var modelData
                required property int index
                width: column.width
                Item {
                    width: parent.width
                    height: 44
                    Row {
                        spacing: 32
                        Item {
                            width: 68
                            height: 44
                            DayBadge { visible: modelData.showsBadge; badge: modelData }
                        }
                        Row {
                            spacing: 12
                            Rectangle {
                                width: 4
                                height: 44
                                radius: 3
                                color: modelData.accent === "recording" ? root.recording
                                     : modelData.accent === "today" ? root.todayGreen : root.backgroundHover
                            }
                            Column {
                                spacing: 4
                                Row {
                                    spacing: 8
                                    Text { text: modelData.title; font.pixelSize: 13; font.weight: Font.Medium; color: root.textPrimary }
                                    Row {
                                        visible: modelData.isLive
                                        spacing: 6
                                        Rectangle { width: 8; height: 8; radius: 4; color: root.recording; anchors.verticalCenter: parent.verticalCenter }
                                        Text { text: "Now"; font.pixelSize: 12; font.weight: Font.Medium; color: root.recording }
                                    }
                                }
                                Text {
                                    font.pixelSize: 12
                                    color: root.textSecondary
                                    text: [modelData.timeRange,
                                           modelData.hasMeetingLink ? "▶" : "",
                                           modelData.location,
                                           modelData.participants].filter(function (part) { return part.length > 0 }).join("  ·  ")
                                }
                            }
                        }
                    }
                    MouseArea { anchors.fill: parent; onClicked: root.card.open(index) }
                }
                Item { visible: modelData.after === "gap"; width: 1; height: 24 }
                Column {
                    visible: modelData.after === "divider"
                    width: parent.width
                    Item { width: 1; height: 24 }
                    Rectangle { width: parent.width; height: 1; color: root.backgroundBorder }
                    Item { width: 1; height: 24 }
                }
            }
        }

        Column {
            visible: root.card.rows.length === 0
            spacing: 48
            Repeater {
                model: root.card.emptyDays
                delegate: Row {
                    required property var modelData
                    spacing: 32
                    Item { width: 68; height: 44; DayBadge { badge: modelData } }
                    Row {
                        spacing: 12
                        Rectangle { width: 4; height: 44; radius: 3; color: root.backgroundBorder }
                        Text { height: 44; text: modelData.text; font.pixelSize: 12; color: root.textSecondary }
                    }
                }
            }
        }
    }
}
