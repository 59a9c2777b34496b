// The Shortcuts page: the three shortcuts with their hold thresholds, capture buttons and clear
// buttons, the controller's lines under them, the hands-free switch and the reset. While a capture
// runs, `shortcuts` reads the window's key events itself.
import QtQuick
import QtQuick.Controls

Column {
    id: pane
    objectName: "settings.shortcutsPane"
    width: 704
    focus: true

    Component.onDestruction: shortcuts.stopCapture()

    SettingsCard {
        Repeater {
            model: shortcuts.rows
            SettingsRow {
                id: shortcutRow
                required property var modelData
                required property int index
                title: modelData.title
                description: modelData.subtitle
                showsSeparator: index < 2
                Row {
                    spacing: 8
                    Rectangle {
                        visible: shortcutRow.modelData.showsThreshold
                        width: thresholdRow.implicitWidth + 16
                        height: 28
                        radius: 8
                        color: theme.backgroundBase
                        border.width: 1
                        border.color: theme.backgroundBorder
                        ToolTip.visible: thresholdHover.hovered
                        ToolTip.text: "Hold threshold: 50-2000 ms"
                        HoverHandler { id: thresholdHover }
                        Row {
                            id: thresholdRow
                            anchors.centerIn: parent
                            spacing: 3
                            TextInput {
                                objectName: "settings.shortcuts.threshold." + shortcutRow.index
                                width: 40
                                horizontalAlignment: TextInput.AlignRight
                                text: shortcutRow.modelData.threshold
                                validator: IntValidator { bottom: 0; top: 99999 }
                                font.pixelSize: 13
                                color: theme.textPrimary
                                selectByMouse: true
                                Accessible.role: Accessible.EditableText
                                Accessible.name: "Hold threshold"
                                onEditingFinished: shortcuts.setThreshold(shortcutRow.index, text)
                                Keys.onEscapePressed: pane.forceActiveFocus()
                            }
                            Text {
                                text: "ms"
                                font.pixelSize: 13
                                color: theme.textPrimary
                            }
                        }
                    }
                    Rectangle {
                        objectName: "settings.shortcuts.capture." + shortcutRow.index
                        width: Math.max(80, captureText.implicitWidth + 16)
                        height: 28
                        radius: 8
                        color: captureHover.hovered ? theme.backgroundDeep : theme.backgroundBase
                        border.width: 1
                        border.color: shortcutRow.modelData.recording ? theme.accent : theme.backgroundBorder
                        Accessible.role: Accessible.Button
                        Accessible.name: "Change shortcut"
                        Accessible.description: shortcutRow.modelData.assigned ? shortcutRow.modelData.shown : "Not set"
                        Accessible.onPressAction: captureTap.tapped(null, Qt.LeftButton)
                        ToolTip.visible: captureHover.hovered
                        ToolTip.text: shortcutRow.modelData.help
                        Text {
                            id: captureText
                            anchors.centerIn: parent
                            text: shortcutRow.modelData.shown
                            font.pixelSize: 13
                            color: shortcutRow.modelData.recording ? theme.textTertiary : theme.textPrimary
                        }
                        HoverHandler { id: captureHover }
                        TapHandler {
                            id: captureTap
                            onTapped: {
                                pane.forceActiveFocus()
                                shortcuts.captureButtonClicked(shortcutRow.index)
                            }
                        }
                    }
                    Text {
                        visible: shortcutRow.modelData.showsClear
                        height: 28
                        verticalAlignment: Text.AlignVCenter
                        text: symbols.glyph("xmark")
                        font.family: symbols.fontFamily
                        font.pixelSize: 12
                        color: theme.textPrimary
                        Accessible.role: Accessible.Button
                        Accessible.name: "Clear shortcut"
                        Accessible.onPressAction: shortcuts.clearShortcut(shortcutRow.index)
                        ToolTip.visible: clearHover.hovered
                        ToolTip.text: "Clear this shortcut and turn the action off"
                        HoverHandler { id: clearHover }
                        TapHandler { onTapped: shortcuts.clearShortcut(shortcutRow.index) }
                    }
                }
            }
        }
    }

    Column {
        visible: shortcuts.messages.length > 0
        topPadding: 8
        spacing: 4
        Repeater {
            model: shortcuts.messages
            Text {
                required property string modelData
                text: modelData
                font.pixelSize: 12
                color: theme.accent
            }
        }
    }

    Item { width: 1; height: 32 }
    SettingsCard {
        SettingsRow {
            title: "Hands-free mode"
            description: "Double-tap dictation or CUA to start, tap again to stop"
            SettingsToggle {
                name: "Hands-free mode"
                checked: shortcuts.handsFree
                onToggled: on => shortcuts.setHandsFree(on)
            }
        }
    }

    Item { width: 1; height: 32 }
    Button {
        text: "Reset to defaults"
        enabled: shortcuts.canReset
        onClicked: shortcuts.resetDefaults()
    }
}
