// The meetings workspace: the library sidebar beside the open meeting, split by a draggable
// divider whose width `meetingsLayout` keeps; the open meeting alone while it records. Rows,
// sections, filters and selection come from `librarySidebar`; the rows act through `meetingActions`.
import QtQuick
import QtQuick.Controls

Item {
    id: workspace
    objectName: "meetings.workspace"
    Accessible.role: Accessible.Pane
    Accessible.name: "Meetings"

    readonly property real sidebarWidth: {
        meetingsLayout.sidebarWidth;  // re-read when the stored width changes
        return librarySidebar.hidesSidebar ? 0 : meetingsLayout.sidebarPaneWidth(width);
    }

    Component.onCompleted: librarySidebar.appeared()

    Item {
        id: sidebar
        objectName: "meetings.librarySidebar"
        visible: workspace.sidebarWidth > 0
        width: workspace.sidebarWidth
        height: parent.height
        Accessible.role: Accessible.List
        Accessible.name: "Meetings library"

        Row {
            id: header
            height: 52
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            spacing: 8
            Text {
                text: "Meetings"
                width: parent.width - 2 * 36 - 2 * parent.spacing
                height: parent.height
                verticalAlignment: Text.AlignVCenter
                font.pixelSize: 15
                font.weight: Font.Medium
                color: theme.textPrimary
            }
            LibraryCircleButton {
                id: sortButton
                objectName: "meetings.sortButton"
                anchors.verticalCenter: parent.verticalCenter
                shape: "sort"
                help: "Sort meetings"
                accessibleName: "Sort meetings"
                onClicked: sortMenu.popup(sortButton, 0, sortButton.height)
                Menu {
                    id: sortMenu
                    Repeater {
                        model: ["newestFirst", "oldestFirst"]
                        MenuItem {
                            required property string modelData
                            text: librarySidebar.sortTitle(modelData)
                            checkable: true
                            checked: meetingsLayout.librarySort === modelData
                            onTriggered: librarySidebar.chooseSort(modelData)
                        }
                    }
                }
            }
            LibraryCircleButton {
                id: dateButton
                objectName: "meetings.dateFilterButton"
                anchors.verticalCenter: parent.verticalCenter
                shape: "calendar"
                help: "Filter by date"
                accessibleName: "Filter meetings by date"
                onClicked: dateMenu.popup(dateButton, 0, dateButton.height)
                Menu {
                    id: dateMenu
                    Repeater {
                        model: librarySidebar.availableFilters
                        MenuItem {
                            required property string modelData
                            text: librarySidebar.filterTitle(modelData)
                            checkable: true
                            checked: meetingsLayout.libraryFilter === modelData
                            onTriggered: librarySidebar.chooseFilter(modelData)
                        }
                    }
                }
            }
        }

        ListView {
            id: rows
            objectName: "meetings.libraryRows"
            anchors.top: header.bottom
            anchors.topMargin: 12
            anchors.bottom: parent.bottom
            width: parent.width
            clip: true
            model: librarySidebar
            spacing: 0
            bottomMargin: 24
            boundsBehavior: Flickable.StopAtBounds
            section.property: "sectionID"
            section.delegate: Text {
                required property string section
                width: ListView.view.width
                height: 28
                leftPadding: 16
                verticalAlignment: Text.AlignVCenter
                text: librarySidebar.sectionTitle(section)
                font.pixelSize: 12
                color: theme.textSecondary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            delegate: LibraryMeetingRow {
                width: ListView.view.width
                dialogs: rowDialogs
            }
        }

        Column {
            objectName: "meetings.libraryEmpty"
            visible: librarySidebar.isEmpty
            anchors.top: header.bottom
            anchors.topMargin: 60
            width: parent.width
            spacing: 8
            Accessible.role: Accessible.StaticText
            Accessible.name: "No meetings yet"
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: symbols.glyph("waveform")
                font.family: symbols.fontFamily
                font.pixelSize: 28
                color: theme.textSecondary
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "No meetings yet"
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: theme.textSecondary
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                width: parent.width - 32
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Use Record to create your first meeting note."
                font.pixelSize: 12
                color: theme.textSecondary
            }
        }
    }

    // The divider: one point drawn, a wider grip to drag.
    Rectangle {
        id: divider
        objectName: "meetings.splitDivider"
        visible: sidebar.visible
        x: sidebar.width
        width: 1
        height: parent.height
        color: theme.isDark ? Qt.rgba(42 / 255, 42 / 255, 45 / 255, 1) : Qt.rgba(240 / 255, 240 / 255, 240 / 255, 1)
        MouseArea {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 9
            height: parent.height
            cursorShape: Qt.SplitHCursor
            Accessible.role: Accessible.Separator
            Accessible.name: "Resize sidebar"
            onPositionChanged: mouse => {
                if (pressed) {
                    meetingsLayout.dragDivider(mapToItem(workspace, mouse.x, 0).x, workspace.width)
                }
            }
        }
    }

    // The open meeting; its document screen is drawn by the meeting screen when it exists.
    Item {
        objectName: "meetings.detail"
        x: sidebar.visible ? sidebar.width + divider.width : 0
        width: parent.width - x
        height: parent.height
        Accessible.role: Accessible.Pane
        Accessible.name: "Meeting"
        Text {
            anchors.centerIn: parent
            text: "Meeting"
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: theme.textSecondary
        }
    }

    MeetingRowDialogs {
        id: rowDialogs
        anchors.fill: parent
    }
}
