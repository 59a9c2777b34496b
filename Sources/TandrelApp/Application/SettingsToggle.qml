// A small switch. It shows `checked` as given and only reports a flip through `toggled`: the
// caller stores the change and the saved value comes back through `checked`.
import QtQuick

Rectangle {
    id: toggle
    property bool checked
    property string name
    signal toggled(bool on)
    width: 32
    height: 18
    radius: 9
    color: checked ? theme.accent : theme.backgroundBorder
    Accessible.role: Accessible.CheckBox
    Accessible.name: name
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onToggleAction: toggle.toggled(!toggle.checked)
    Accessible.onPressAction: toggle.toggled(!toggle.checked)

    Rectangle {
        width: 14
        height: 14
        radius: 7
        y: 2
        x: toggle.checked ? toggle.width - width - 2 : 2
        color: "white"
    }
    MouseArea {
        anchors.fill: parent
        anchors.margins: -6
        cursorShape: Qt.PointingHandCursor
        onClicked: toggle.toggled(!toggle.checked)
    }
}
