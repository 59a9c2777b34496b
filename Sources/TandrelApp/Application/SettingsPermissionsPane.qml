// The Permissions page: one card of the five permissions, each granted (a check) or missing (how
// to grant it, and "Allow"), read again while the page is shown.
import QtQuick
import QtQuick.Controls

SettingsCard {
    objectName: "settings.permissionsPane"

    Component.onCompleted: permissionsPane.pageShown()
    Component.onDestruction: permissionsPane.pageHidden()

    Repeater {
        model: permissionsPane.rows
        SettingsRow {
            id: permissionRow
            required property var modelData
            required property int index
            objectName: "settings.permission." + modelData.id
            title: modelData.title
            description: modelData.description
            showsSeparator: index < 4
            Row {
                height: 28
                Text {
                    visible: permissionRow.modelData.granted
                    width: 24
                    height: 24
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    text: symbols.glyph("checkmark")
                    font.family: symbols.fontFamily
                    font.pixelSize: 14
                    color: theme.success
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "Granted"
                }
                Button {
                    visible: !permissionRow.modelData.granted
                    height: 28
                    text: "Allow"
                    onClicked: permissionsPane.allow(permissionRow.modelData.id)
                }
            }
        }
    }
}
