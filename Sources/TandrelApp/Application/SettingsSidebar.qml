// The settings sidebar: the rail, then the "Settings" column with the panes' rows in their four
// groups. A row selects its pane through `settings`.
import QtQuick

Item {
    id: sidebar
    objectName: "settings.sidebar"
    width: 360
    Accessible.role: Accessible.Pane
    Accessible.name: "Settings sidebar"

    // The window's canvas, over the island that starts right of the rail.
    Rectangle {
        anchors.fill: parent
        color: theme.backgroundDeep
        Rectangle {
            anchors.fill: parent
            color: Qt.rgba(theme.backgroundBase.r, theme.backgroundBase.g, theme.backgroundBase.b, 0.55)
        }
    }
    DashboardRail {
        id: settingsRail
        width: 80
        anchors.top: parent.top
        anchors.bottom: parent.bottom
    }

    Column {
        x: 80
        width: 280
        anchors.top: parent.top

        Text {
            x: 16
            topPadding: 16
            bottomPadding: 16
            height: 68
            width: 248
            verticalAlignment: Text.AlignVCenter
            text: "Settings"
            font.pixelSize: 15
            font.weight: Font.Medium
            color: theme.textPrimary
        }

        Column {
            x: 8
            width: 264
            spacing: 12
            Repeater {
                model: settings.sidebarGroups
                Column {
                    id: group
                    required property var modelData
                    required property int index
                    width: parent.width
                    spacing: 12
                    Column {
                        width: parent.width
                        Repeater {
                            model: group.modelData
                            Rectangle {
                                id: sectionRow
                                required property var modelData
                                readonly property bool selected: settings.selectedPane === modelData.id
                                readonly property color ink: selected ? theme.textPrimary
                                                                      : Qt.rgba(theme.textPrimary.r, theme.textPrimary.g,
                                                                                theme.textPrimary.b, 0.75)
                                objectName: "settings.section." + modelData.id
                                width: parent.width
                                height: 32
                                radius: 16
                                color: selected || rowHover.hovered ? theme.backgroundDeep : "transparent"
                                Accessible.role: Accessible.Button
                                Accessible.name: modelData.title
                                Accessible.description: objectName
                                Accessible.onPressAction: settings.selectPane(modelData.id)

                                Row {
                                    x: 8
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 8
                                    Text {
                                        width: 16
                                        height: 16
                                        horizontalAlignment: Text.AlignHCenter
                                        verticalAlignment: Text.AlignVCenter
                                        text: symbols.glyph(sectionRow.modelData.icon)
                                        font.family: symbols.fontFamily
                                        font.pixelSize: 16
                                        color: sectionRow.ink
                                    }
                                    Text {
                                        text: sectionRow.modelData.title
                                        font.pixelSize: 13
                                        color: sectionRow.ink
                                    }
                                }
                                HoverHandler { id: rowHover }
                                TapHandler { onTapped: settings.selectPane(sectionRow.modelData.id) }
                            }
                        }
                    }
                    Rectangle {
                        visible: group.index < settings.sidebarGroups.length - 1
                        x: 8
                        width: parent.width - 16
                        height: 1
                        color: theme.backgroundBorder
                    }
                }
            }
        }
    }

    // The line between the sidebar and the page.
    Rectangle {
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 1
        color: theme.backgroundBorder
    }
}
