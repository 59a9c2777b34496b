// The rail at the window's leading edge: its buttons come from `rail` (DashboardRailModel), its
// actions go to `shell`. The top group hangs from the top, the bottom group stands on the bottom.
import QtQuick
import QtQuick.Controls

Item {
    id: railColumn
    objectName: "dashboard.rail"
    Accessible.role: Accessible.ToolBar
    Accessible.name: "Navigation"

    Repeater {
        model: rail
        delegate: AbstractButton {
            id: button
            required property string glyph
            required property string help
            required property string identifier
            required property bool pulsing
            required property bool highlighted
            required property bool bottomGroup
            required property int groupPosition
            required property int groupSize
            x: 20
            y: bottomGroup ? railColumn.height - 16 - (groupSize - groupPosition) * 48 + 8 : 56 + groupPosition * 48
            width: 40
            height: 40
            objectName: identifier
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: help
            Accessible.description: identifier
            Accessible.checked: highlighted
            ToolTip.visible: hovered
            ToolTip.text: help
            ToolTip.delay: 600
            onClicked: shell.railAction(identifier)
            opacity: pressed ? 0.74 : 1
            scale: pressed && !theme.reduceMotion ? 0.97 : 1
            background: Rectangle {
                radius: 12
                color: (button.highlighted || button.hovered) ? theme.backgroundBase : "transparent"
            }
            contentItem: Item {
                Rectangle {
                    visible: button.pulsing
                    anchors.centerIn: parent
                    width: 12
                    height: 12
                    radius: 6
                    color: theme.recording
                    SequentialAnimation on opacity {
                        running: button.pulsing && !theme.reduceMotion
                        loops: Animation.Infinite
                        NumberAnimation { from: 0.5; to: 1; duration: 1400; easing.type: Easing.InOutQuad }
                        NumberAnimation { from: 1; to: 0.5; duration: 1400; easing.type: Easing.InOutQuad }
                    }
                }
                // The Home button shows today's day of the month.
                Text {
                    visible: button.identifier === "dashboard.homeButton"
                    anchors.centerIn: parent
                    anchors.verticalCenterOffset: 1.5
                    text: new Date().getDate()
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: button.highlighted ? theme.textPrimary : theme.textSecondary
                }
                Text {
                    visible: !button.pulsing && button.identifier !== "dashboard.homeButton"
                    anchors.centerIn: parent
                    text: button.glyph
                    font.family: symbols.fontFamily
                    font.pixelSize: 20
                    color: button.highlighted ? theme.textPrimary : theme.textSecondary
                }
            }
        }
    }
}
