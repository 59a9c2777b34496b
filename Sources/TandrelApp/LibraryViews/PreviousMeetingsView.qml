// The meetings home: the Coming Up card (or the folder's name), then the previous meetings by day;
// for a new user the connect-calendar card instead. An audio file dropped anywhere on it is
// imported. Rows and texts come from `previousMeetings`, the head from `meetingsHome`.
import QtQuick
import QtQuick.Controls

Item {
    id: home
    objectName: "meetings.home"
    Accessible.role: Accessible.Pane
    Accessible.name: "Home"

    DropArea {
        objectName: "meetings.homeDropArea"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onEntered: drag => { drag.accepted = previousMeetings.acceptsDrop(drag.urls) }
        // Refused unless the first file will be imported, so the desktop shows a failed drop.
        onDropped: drop => {
            drop.accepted = previousMeetings.importDrop(drop.urls)
            if (drop.accepted) {
                drop.acceptProposedAction()
            }
        }
    }

    ConnectCalendarCard {
        visible: previousMeetings.showsConnectHero
        width: Math.min(704, parent.width - 48)
        anchors.centerIn: parent
    }

    Flickable {
        visible: !previousMeetings.showsConnectHero
        anchors.fill: parent
        contentHeight: page.implicitHeight + 40
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: page
            width: Math.min(704, home.width - 64)
            x: (home.width - width) / 2
            topPadding: 8
            spacing: 24

            MeetingBrowserDashboard {
                dashboard: meetingsHome
                width: parent.width
            }
            Text {
                objectName: "meetings.previousHeading"
                visible: previousMeetings.showsHeading
                topPadding: 28
                text: "Previous Meetings"
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: theme.textPrimary
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            ListView {
                objectName: "meetings.previousRows"
                visible: !previousMeetings.isEmpty
                width: parent.width
                height: contentHeight
                interactive: false
                model: previousMeetings
                section.property: "sectionID"
                section.delegate: Text {
                    required property string section
                    width: ListView.view.width
                    // The first day's title sits at the top; each later one 16 points below the rows above.
                    topPadding: previousMeetings.isFirstSection(section) ? 0 : 16
                    bottomPadding: 6
                    text: previousMeetings.sectionTitle(section)
                    font.pixelSize: 12
                    color: theme.textSecondary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                delegate: LibraryMeetingRow {
                    width: ListView.view.width
                    selected: false
                    dialogs: homeDialogs
                }
            }
            Column {
                objectName: "meetings.previousEmpty"
                visible: previousMeetings.isEmpty
                width: parent.width
                topPadding: 40
                spacing: 8
                Accessible.role: Accessible.StaticText
                Accessible.name: previousMeetings.emptyTitle
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: symbols.glyph(previousMeetings.emptySymbol)
                    font.family: symbols.fontFamily
                    font.pixelSize: 28
                    color: theme.textSecondary
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: previousMeetings.emptyTitle
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: theme.textSecondary
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: previousMeetings.emptyDescription
                    font.pixelSize: 12
                    color: theme.textSecondary
                }
            }
        }
    }

    MeetingRowDialogs {
        id: homeDialogs
        anchors.fill: parent
    }
}
