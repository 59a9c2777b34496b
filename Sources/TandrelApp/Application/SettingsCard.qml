// A settings card: a rounded, outlined box 704 wide whose rows stack from its top.
import QtQuick

Rectangle {
    default property alias rows: column.data
    width: 704
    implicitHeight: column.implicitHeight
    height: implicitHeight
    radius: 16
    color: theme.backgroundBase
    border.width: 1
    border.color: theme.backgroundBorder
    clip: true

    Column {
        id: column
        width: parent.width
    }
}
