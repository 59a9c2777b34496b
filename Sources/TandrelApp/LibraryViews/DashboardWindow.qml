// The main window's shell. Everything it shows comes from `shell` (DashboardShellModel); colours
// from `theme`. Back to front: the canvas with its island, the routed screen, the title band's
// floating controls and the leading column.
import QtQuick
import QtQuick.Controls

Rectangle {
    id: root
    objectName: "dashboard.root"
    width: 1440
    height: 928
    color: theme.backgroundDeep
    Accessible.role: Accessible.Pane
    Accessible.name: "Velloro"

    readonly property bool libraryAvailable: shell.detailRoute !== "databaseRecovery"
    readonly property var placeholderTitles: ({
        "searchDocument": "Meeting", "scheduledPreview": "Scheduled Meeting", "dictations": "Dictations",
        "templates": "Templates", "importAudio": "Import", "settings": "Settings", "about": "About"
    })
    readonly property var meetingsPageTitles: ({ "library": "Meetings", "people": "People", "document": "Meeting" })

    // The canvas: a flat fill with the island over it while the library is available.
    Rectangle {
        anchors.fill: parent
        visible: root.libraryAvailable
        color: Qt.rgba(theme.backgroundBase.r, theme.backgroundBase.g, theme.backgroundBase.b, 0.55)
    }
    Rectangle {
        id: island
        objectName: "dashboard.island"
        visible: root.libraryAvailable
        x: 80
        y: 8
        width: parent.width - 88
        height: parent.height - 16
        radius: 18
        color: theme.backgroundBase
    }

    // The routed screen, clipped to the island (or the whole pane while the library is unavailable).
    Item {
        id: detail
        x: root.libraryAvailable ? island.x : 0
        y: root.libraryAvailable ? island.y : 0
        width: root.libraryAvailable ? island.width : root.width
        height: root.libraryAvailable ? island.height : root.height
        clip: true

        Loader {
            id: screen
            objectName: "dashboard.detail"
            anchors.fill: parent
            // The island already starts right of the rail; a wider column insets the content further.
            anchors.leftMargin: Math.max(0, shell.contentLeadingPadding - 80)
            anchors.topMargin: shell.detailRoute === "databaseRecovery" ? 0 : 48
            sourceComponent: {
                switch (shell.detailRoute) {
                case "databaseRecovery": return recoveryScreen
                case "searchResults": return searchResultsScreen
                case "scheduledPreview": return scheduledPreviewScreen
                case "settings": return settingsScreen
                case "meetings":
                    switch (shell.meetingsPage) {
                    case "home": return meetingsHomeScreen
                    case "library":
                    case "document": return meetingsWorkspaceScreen
                    default: return placeholderScreen
                    }
                default: return placeholderScreen
                }
            }
        }
    }

    Component {
        id: recoveryScreen
        Loader { source: "qrc:/velloro/DatabaseRecoveryView.qml" }
    }
    Component {
        id: settingsScreen
        Loader { source: "qrc:/velloro/SettingsView.qml" }
    }
    Component {
        id: searchResultsScreen
        SearchResultsView {}
    }
    Component {
        id: scheduledPreviewScreen
        ScheduledMeetingView {}
    }
    Component {
        id: meetingsWorkspaceScreen
        MeetingsWorkspaceView {}
    }
    Component {
        id: meetingsHomeScreen
        PreviousMeetingsView {}
    }
    // A screen that another part of the application draws: its name until it exists.
    Component {
        id: placeholderScreen
        Item {
            readonly property string title: shell.detailRoute === "meetings"
                                            ? (root.meetingsPageTitles[shell.meetingsPage] || "Meetings")
                                            : (root.placeholderTitles[shell.detailRoute] || "")
            objectName: "dashboard.placeholder"
            Accessible.role: Accessible.Pane
            Accessible.name: title
            Text {
                anchors.centerIn: parent
                text: parent.title
                font.pixelSize: 22
                font.weight: Font.DemiBold
                color: theme.textSecondary
            }
        }
    }

    DashboardTitleBand {
        anchors.fill: parent
    }

    DashboardRail {
        visible: shell.showsDashboardRail
        width: 80
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
    }
    // The settings sidebar, drawn by the settings screens while the settings tab is open.
    Loader {
        active: shell.showsSettingsSidebar
        visible: active
        width: 360
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        source: "qrc:/velloro/SettingsSidebar.qml"
    }

    Shortcut {
        sequence: "Ctrl+F"
        context: Qt.WindowShortcut
        onActivated: shell.focusSearch()
    }
    Shortcut {
        sequence: "Ctrl+["
        context: Qt.WindowShortcut
        onActivated: shell.goBackInHistory()
    }
}
