// A 36-point circular header control in the bordered form, with a drawn glyph ("sort" or
// "calendar") that takes no clicks.
import QtQuick
import QtQuick.Controls
import Velloro.Library

AbstractButton {
    id: control
    property string shape
    property string help
    property string accessibleName
    width: 36
    height: 36
    hoverEnabled: true
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: accessibleName
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: help
    background: Rectangle {
        radius: width / 2
        color: control.pressed ? theme.backgroundHover : theme.surfacePrimary
        border.width: 1
        border.color: theme.surfaceBorder
    }
    contentItem: Item {
        LibraryHeaderIcon {
            anchors.centerIn: parent
            width: 16
            height: 16
            shape: control.shape
            color: Qt.rgba(theme.textPrimary.r, theme.textPrimary.g, theme.textPrimary.b, 0.75)
        }
    }
}
