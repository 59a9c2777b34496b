// A pull-down menu: the label shows `selection` with a chevron; the items are `options`, the
// selected one marked. Picking item i reports `optionIDs[i]` when given, else the option's text.
import QtQuick
import QtQuick.Controls
import QtQml.Models

Rectangle {
    id: menuButton
    property string selection
    property var selectionID: undefined
    property var options: []
    property var optionIDs: []
    property string name
    signal picked(string value)
    width: label.implicitWidth + 16
    height: 28
    radius: 8
    color: hover.hovered || menu.visible ? theme.backgroundDeep : "transparent"
    Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    Accessible.role: Accessible.ButtonMenu
    Accessible.name: name
    Accessible.description: selection
    Accessible.onPressAction: menu.open()

    function isSelected(index) {
        if (selectionID !== undefined && selectionID !== null)
            return optionIDs[index] === selectionID
        return options[index] === selection
    }

    Row {
        id: label
        anchors.centerIn: parent
        spacing: 4
        Text {
            height: 18
            verticalAlignment: Text.AlignVCenter
            text: menuButton.selection
            font.pixelSize: 13
            color: theme.textSecondary
        }
        Text {
            height: 18
            verticalAlignment: Text.AlignVCenter
            text: symbols.glyph("chevron.down")
            font.family: symbols.fontFamily
            font.pixelSize: 12
            color: theme.textSecondary
        }
    }
    HoverHandler { id: hover }
    TapHandler { onTapped: menu.open() }

    Menu {
        id: menu
        y: menuButton.height
        Instantiator {
            model: menuButton.options
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
            MenuItem {
                required property int index
                required property string modelData
                text: modelData + (menuButton.isSelected(index) ? "  \u2713" : "")
                onTriggered: menuButton.picked(index < menuButton.optionIDs.length ? menuButton.optionIDs[index] : modelData)
            }
        }
    }
}
