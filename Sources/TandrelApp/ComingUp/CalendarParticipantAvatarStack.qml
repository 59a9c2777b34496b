// The overlapping avatars of a recorded meeting's invitees. Everything it shows comes from
// `stack` (CalendarParticipantAvatarStackModel); nothing at all is drawn without invitees.
import QtQuick
import QtQuick.Controls

Row {
    id: root
    required property var stack
    visible: stack.avatars.length > 0
    spacing: -3

    readonly property var spectrum: ["#30b0c7", "#ff2d55", "#ff9500", "#007aff", "#ffcc00"]
    readonly property color textPrimary: "#1d1d1f"
    readonly property color textSecondary: "#6e6e73"
    readonly property color surfaceBorder: "#d2d2d7"
    readonly property color backgroundBase: "#ffffff"

    // One element for assistive technology, its children ignored; the same text as the tooltip.
    Accessible.role: Accessible.StaticText
    Accessible.name: stack.description
    Accessible.ignored: false
    HoverHandler { id: hover }
    ToolTip.visible: hover.hovered && stack.description.length > 0
    ToolTip.text: stack.description

    Repeater {
        model: root.stack.avatars
        delegate: Rectangle {
            required property var modelData
            objectName: "avatar"
            width: 20
            height: 20
            radius: 10
            z: modelData.zIndex
            color: root.spectrum[modelData.colorIndex % 5]
            border.width: 1.5
            border.color: root.backgroundBase
            opacity: modelData.isDeclined ? 0.45 : 1
            Accessible.ignored: true
            Text {
                anchors.centerIn: parent
                text: modelData.initial
                font.pixelSize: 9
                font.weight: Font.DemiBold
                color: root.textPrimary
            }
        }
    }

    Rectangle {
        objectName: "avatarOverflow"
        visible: root.stack.overflowText.length > 0
        width: 20
        height: 20
        radius: 10
        color: root.surfaceBorder
        border.width: 1.5
        border.color: root.backgroundBase
        Accessible.ignored: true
        Text {
            anchors.centerIn: parent
            text: root.stack.overflowText
            font.pixelSize: 8
            font.weight: Font.DemiBold
            color: root.textSecondary
        }
    }
}
