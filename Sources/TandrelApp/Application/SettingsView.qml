// The settings page of the selected pane: its heading and subtitle over the pane's sections, in
// one 704-wide column that scrolls. Panes not drawn here yet show their heading alone.
import QtQuick
import QtQuick.Controls

Flickable {
    id: page
    objectName: "settings.page"
    contentHeight: column.implicitHeight + 48
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOn }
    Accessible.role: Accessible.Pane
    Accessible.name: settings.heading

    Component.onCompleted: settings.consumePendingSettingsPane()

    Column {
        id: column
        x: 32
        y: 16
        width: 704

        Text {
            objectName: "settings.heading"
            visible: settings.heading !== ""
            height: 28
            verticalAlignment: Text.AlignVCenter
            text: settings.heading
            font.pixelSize: 22
            font.weight: Font.Medium
            color: theme.textPrimary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            visible: settings.subtitle !== ""
            topPadding: 8
            width: 704
            wrapMode: Text.WordWrap
            text: settings.subtitle
            font.pixelSize: 13
            color: theme.textSecondary
        }
        Item {
            width: 704
            height: 24
        }
        Loader {
            id: paneContent
            width: 704
            sourceComponent: {
                switch (settings.selectedPane) {
                case "general":
                case "appearance": return generalPane
                case "shortcuts": return shortcutsPane
                case "dictation": return dictationPage
                case "permissions": return permissionsPage
                default: return null
                }
            }
        }
    }

    Component {
        id: generalPane
        SettingsGeneralPane {}
    }
    Component {
        id: permissionsPage
        SettingsPermissionsPane {}
    }
    Component {
        id: dictationPage
        SettingsDictationPane {}
    }
    Component {
        id: shortcutsPane
        SettingsShortcutsPane {}
    }
}
