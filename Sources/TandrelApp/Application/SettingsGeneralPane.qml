// The General page: start-up, the recording indicator and the appearance, each control bound to
// one setting of `settings`.
import QtQuick
import QtQuick.Controls

Column {
    id: pane
    objectName: "settings.generalPane"
    width: 704
    spacing: 32

    component SectionLabel: Text {
        width: 704
        height: 28
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 12
        font.weight: Font.Medium
        color: theme.textSecondary
    }

    SettingsCard {
        SettingsRow {
            title: "Launch at login"
            showsSeparator: true
            SettingsToggle {
                name: "Launch at login"
                checked: settings.launchAtLogin
                onToggled: on => settings.setLaunchAtLogin(on)
            }
        }
        SettingsRow {
            title: "Open dashboard on launch"
            showsSeparator: true
            SettingsToggle {
                name: "Open dashboard on launch"
                checked: settings.openDashboardOnLaunch
                onToggled: on => settings.setOpenDashboardOnLaunch(on)
            }
        }
        SettingsRow {
            title: "Show next meeting in menu bar"
            SettingsToggle {
                name: "Show next meeting in menu bar"
                checked: settings.showNextMeetingInMenuBar
                onToggled: on => settings.setShowNextMeetingInMenuBar(on)
            }
        }
    }

    Column {
        spacing: 8
        SectionLabel { text: "Recording Indicator" }
        SettingsCard {
            SettingsRow {
                title: "Show indicator"
                showsSeparator: true
                SettingsToggle {
                    name: "Show indicator"
                    checked: settings.showFloatingIndicator
                    onToggled: on => settings.setShowFloatingIndicator(on)
                }
            }
            SettingsRow {
                visible: settings.showsRecorderStyle
                height: visible ? 64 : 0
                title: "Recorder style"
                showsSeparator: true
                SettingsMenu {
                    name: "Recorder style"
                    selection: settings.recorderStyleTitle
                    options: settings.recorderStyleChoices.map(choice => choice.label)
                    optionIDs: settings.recorderStyleChoices.map(choice => choice.id)
                    onPicked: value => settings.selectRecorderStyle(value)
                }
            }
            SettingsRow {
                visible: settings.showsIndicatorPosition
                height: visible ? 64 : 0
                title: "Indicator position"
                SettingsMenu {
                    name: "Indicator position"
                    selection: settings.indicatorPositionTitle
                    options: settings.indicatorPositionOptions
                    onPicked: value => settings.selectIndicatorPosition(value)
                }
            }
            SettingsRow {
                visible: settings.showsEqualizer
                height: visible ? 64 : 0
                title: "Show equalizer"
                description: "White level-driven bars instead of the red waveform"
                SettingsToggle {
                    name: "Show equalizer"
                    checked: settings.showEqualizer
                    onToggled: on => settings.setShowEqualizer(on)
                }
            }
        }
    }

    Column {
        spacing: 8
        SectionLabel { text: "Appearance" }
        SettingsCard {
            height: 152
            SettingsRow {
                title: "Theme"
                showsSeparator: true
                SettingsMenu {
                    name: "Theme"
                    selection: settings.appearanceTitle
                    selectionID: settings.appearancePreference
                    options: settings.themeChoices.map(choice => choice.label)
                    optionIDs: settings.themeChoices.map(choice => choice.id)
                    onPicked: value => settings.selectAppearancePreference(value)
                }
            }
            SettingsRow {
                title: "App Icon"
                height: 88
                Row {
                    spacing: 12
                    Repeater {
                        model: settings.appIconChoices
                        Item {
                            id: tile
                            required property var modelData
                            readonly property bool selected: settings.appIcon === modelData.id
                            objectName: "settings.appIcon." + modelData.id
                            width: 40
                            height: 50
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData.label
                            Accessible.description: selected ? "Selected" : ""
                            Accessible.onPressAction: settings.selectAppIcon(modelData.id)
                            ToolTip.visible: tileHover.hovered
                            ToolTip.text: modelData.tooltip
                            Rectangle {
                                width: 40
                                height: 40
                                radius: 10
                                opacity: tile.selected ? 1 : 0.3
                                color: theme.backgroundDeep
                            }
                            Rectangle {
                                y: 46
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: 4
                                height: 4
                                radius: 2
                                color: tile.selected ? theme.accent : "transparent"
                            }
                            HoverHandler { id: tileHover }
                            TapHandler { onTapped: settings.selectAppIcon(tile.modelData.id) }
                        }
                    }
                }
            }
        }
        SettingsCard {
            SettingsRow {
                visible: settings.showsPillGlass
                height: visible ? 64 : 0
                title: "Pill glass"
                showsSeparator: true
                SettingsMenu {
                    name: "Pill glass"
                    selection: settings.pillGlassStyleTitle
                    selectionID: settings.pillGlassStyle
                    options: settings.pillGlassStyleChoices.map(choice => choice.label)
                    optionIDs: settings.pillGlassStyleChoices.map(choice => choice.id)
                    onPicked: value => settings.selectPillGlassStyle(value)
                }
            }
            SettingsRow {
                title: "Accent color"
                showsSeparator: true
                Row {
                    spacing: 6
                    Repeater {
                        model: settings.accentColorChoices
                        Rectangle {
                            id: swatch
                            required property var modelData
                            readonly property bool selected: settings.accentColor === modelData.id
                            objectName: "settings.accent." + modelData.id
                            width: 22
                            height: 22
                            radius: 11
                            color: "#" + modelData.id
                            border.width: 1
                            border.color: theme.backgroundBorder
                            Accessible.role: Accessible.Button
                            Accessible.name: modelData.label
                            Accessible.description: selected ? "Selected" : ""
                            Accessible.onPressAction: settings.selectAccentColor(modelData.id)
                            ToolTip.visible: swatchHover.hovered
                            ToolTip.text: modelData.label
                            Rectangle {
                                anchors.fill: parent
                                anchors.margins: 1
                                radius: width / 2
                                color: "transparent"
                                border.width: 2
                                border.color: Qt.rgba(1, 1, 1, swatch.selected ? 0.9 : 0)
                            }
                            HoverHandler { id: swatchHover }
                            TapHandler { onTapped: settings.selectAccentColor(swatch.modelData.id) }
                        }
                    }
                }
            }
            SettingsRow {
                title: "Play sound effects"
                SettingsToggle {
                    name: "Play sound effects"
                    checked: settings.soundEnabled
                    onToggled: on => settings.setSoundEnabled(on)
                }
            }
        }
    }
}
