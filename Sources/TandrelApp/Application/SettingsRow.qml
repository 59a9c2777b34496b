// One row of a settings card: the title (and an optional one-line description) leading, the
// control trailing, and a line along the bottom when asked for.
import QtQuick

Item {
    id: row
    property string title
    property string description
    property bool showsSeparator: false
    default property alias control: trailing.data
    width: 704
    height: 64
    Accessible.role: Accessible.Row
    Accessible.name: title

    Column {
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: trailing.left
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Text {
            height: 18
            verticalAlignment: Text.AlignVCenter
            text: row.title
            font.pixelSize: 13
            color: theme.textPrimary
        }
        Text {
            visible: row.description !== ""
            width: parent.width
            text: row.description
            elide: Text.ElideRight
            font.pixelSize: 12
            color: theme.textSecondary
        }
    }
    Item {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
    Rectangle {
        visible: row.showsSeparator
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: theme.backgroundBorder
    }
}
