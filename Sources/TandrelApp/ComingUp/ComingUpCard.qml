// The dashboard's Coming Up card. Everything it shows comes from `card` (ComingUpCardModel);
// the buttons hand their actions back to it.
import QtQuick
import QtQuick.Controls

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

    // A page chevron: its circle shows only while hovered and enabled.
    component PageButton: Item {
        id: pageButton
        property string symbol
        property string help
        property bool enabledState
        signal clicked
        width: 28
        height: 28
        Rectangle {
            anchors.fill: parent
            radius: 14
            color: root.backgroundDeep
            opacity: pageArea.containsMouse && pageButton.enabledState ? 1 : 0
            Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
        }
        Text {
            anchors.centerIn: parent
            text: pageButton.symbol
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: pageButton.enabledState ? root.textPrimary : root.textSecondary
        }
        MouseArea {
            id: pageArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: if (pageButton.enabledState) pageButton.clicked()
        }
        ToolTip.visible: pageArea.containsMouse
        ToolTip.text: help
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
                id: title
                objectName: "comingUp.title"
                anchors.verticalCenter: parent.verticalCenter
                text: "Coming Up"
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: root.textPrimary
            }
            Item { width: Math.max(16, header.width - title.width - buttons.width - 2 * header.spacing); height: 1 }
            Row {
                id: buttons
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Item {
                    objectName: "comingUp.todayButton"
                    visible: root.card.showsTodayButton
                    width: todayLabel.implicitWidth + 24
                    height: 28
                    Accessible.role: Accessible.Button
                    Accessible.name: "Today"
                    Rectangle {
                        anchors.fill: parent
                        radius: 14
                        color: root.backgroundDeep
                        opacity: todayArea.containsMouse ? 1 : 0
                        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
                    }
                    Text { id: todayLabel; anchors.centerIn: parent; text: "Today"; font.pixelSize: 13; color: root.textPrimary }
                    MouseArea { id: todayArea; anchors.fill: parent; hoverEnabled: true; onClicked: root.card.today() }
                    ToolTip.visible: todayArea.containsMouse
                    ToolTip.text: "Return to today"
                }
                Row {
                    spacing: 0
                    PageButton {
                        objectName: "comingUp.previousButton"
                        symbol: "‹"
                        help: "Previous upcoming meetings"
                        enabledState: root.card.previousEnabled
                        onClicked: root.card.previous()
                    }
                    PageButton {
                        objectName: "comingUp.nextButton"
                        symbol: "›"
                        help: "Next upcoming meetings"
                        enabledState: root.card.nextEnabled
                        onClicked: root.card.next()
                    }
                }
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
                    // The hover highlight: 12 beyond the line at the sides, 16 above and below.
                    Rectangle {
                        x: 100 - 12
                        y: -16
                        width: parent.width - 100 + 24
                        height: parent.height + 32
                        radius: 16
                        color: root.backgroundDeep
                        visible: rowArea.containsMouse
                    }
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
                                Row {
                                    spacing: 6
                                    Text { text: modelData.timeRange; font.pixelSize: 12; color: root.textSecondary }
                                    Text { visible: modelData.hasMeetingLink; text: "·"; font.pixelSize: 12; color: root.textSecondary }
                                    Image {
                                        visible: modelData.hasMeetingLink
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: modelData.sourceIconSize
                                        height: modelData.sourceIconSize
                                        sourceSize: Qt.size(modelData.sourceIconSize, modelData.sourceIconSize)
                                        fillMode: Image.PreserveAspectFit
                                        source: modelData.hasMeetingLink ? "image://theme/" + modelData.sourceIcon : ""
                                        Accessible.name: modelData.sourceName
                                    }
                                    Text { visible: modelData.location.length > 0; text: "·"; font.pixelSize: 12; color: root.textSecondary }
                                    Text { visible: modelData.location.length > 0; text: modelData.location; font.pixelSize: 12; color: root.textSecondary }
                                    Text { visible: modelData.participants.length > 0; text: "·"; font.pixelSize: 12; color: root.textSecondary }
                                    Image {
                                        visible: modelData.participants.length > 0
                                        anchors.verticalCenter: parent.verticalCenter
                                        width: 11
                                        height: 11
                                        sourceSize: Qt.size(11, 11)
                                        source: "image://theme/avatar-default"
                                    }
                                    Text { visible: modelData.participants.length > 0; text: modelData.participants; font.pixelSize: 12; color: root.textSecondary }
                                }
                            }
                        }
                    }
                    MouseArea { id: rowArea; anchors.fill: parent; hoverEnabled: true; onClicked: root.card.open(index) }
                    ToolTip.visible: rowArea.containsMouse
                    ToolTip.text: modelData.tooltip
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
