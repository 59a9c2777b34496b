// The controls that float in the window's title band: the search field, the back button and the
// record button or the pause and stop pair. Texts and rules come from `shell`, `search` and `header`.
import QtQuick
import QtQuick.Controls

Item {
    id: band

    // The search field, 704 wide and centred.
    Rectangle {
        id: searchField
        objectName: "dashboard.searchField"
        visible: shell.showsSearchOverlay
        width: 704
        height: 32
        y: 12
        anchors.horizontalCenter: parent.horizontalCenter
        radius: 18
        color: theme.backgroundDeep
        border.color: theme.surfaceBorder
        border.width: 1
        Accessible.role: Accessible.EditableText
        Accessible.name: "Search"

        onVisibleChanged: if (visible) search.consumeFocusRequest()

        Text {
            id: magnifier
            anchors.left: parent.left
            anchors.leftMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            text: symbols.glyph("magnifyingglass")
            font.family: symbols.fontFamily
            font.pixelSize: 14
            color: theme.textTertiary
            Accessible.ignored: true
        }
        TextField {
            id: searchInput
            objectName: "dashboard.searchInput"
            anchors.left: magnifier.right
            anchors.leftMargin: 8
            anchors.right: clearButton.visible ? clearButton.left : parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            height: 28
            placeholderText: "Search"
            placeholderTextColor: theme.textTertiary
            color: theme.textPrimary
            font.pixelSize: 13
            background: null
            Accessible.name: "Search"
            text: search.text
            onTextEdited: search.edited(text)
            Keys.onEscapePressed: (event) => {
                search.cancel()
                searchInput.focus = false
                event.accepted = true
            }
            Keys.onDownPressed: (event) => { event.accepted = search.moveHighlight(1) }
            Keys.onUpPressed: (event) => { event.accepted = search.moveHighlight(-1) }
            Keys.onReturnPressed: (event) => { event.accepted = search.activateHighlight() }
            Keys.onEnterPressed: (event) => { event.accepted = search.activateHighlight() }
            Connections {
                target: search
                // At once: the keys typed right after Ctrl+F belong in the field, which is shown by now.
                function onFocusTokenChanged() { searchInput.forceActiveFocus() }
            }
        }
        AbstractButton {
            id: clearButton
            objectName: "dashboard.clearSearchButton"
            visible: search.clearButtonVisible
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: "Clear search"
            ToolTip.visible: hovered
            ToolTip.text: "Clear search"
            onClicked: search.clear()
            contentItem: Text {
                text: symbols.glyph("xmark.circle.fill")
                font.family: symbols.fontFamily
                font.pixelSize: 15
                color: clearButton.hovered ? theme.textSecondary : theme.textTertiary
            }
            background: null
        }
    }

    // The back button, at the top-leading corner beside the rail.
    AbstractButton {
        id: backButton
        objectName: "dashboard.backButton"
        visible: shell.backRoute !== ""
        x: 88
        y: 16
        width: 36
        height: 36
        hoverEnabled: true
        Accessible.role: Accessible.Button
        Accessible.name: shell.backButtonTitle
        ToolTip.visible: hovered
        ToolTip.text: shell.backButtonTitle
        onClicked: shell.performBack()
        background: Rectangle {
            radius: 18
            color: theme.backgroundDeep
            Rectangle {
                anchors.fill: parent
                radius: 18
                color: theme.textPrimary
                opacity: backButton.hovered ? 0.05 : 0
            }
        }
        contentItem: Text {
            text: symbols.glyph("chevron.left")
            font.family: symbols.fontFamily
            font.pixelSize: 20
            color: theme.textPrimary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }

    // Record, or pause and stop while a meeting records, at the top-trailing corner.
    Row {
        visible: shell.showsCaptureActions
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: 16
        spacing: 8

        AbstractButton {
            id: recordButton
            objectName: "meetings.recordButton"
            visible: !shell.showsRecordingActions
            width: 44
            height: 36
            enabled: header.recordEnabled
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: "Record"
            Accessible.description: header.recordHelp
            ToolTip.visible: hovered
            ToolTip.text: header.recordHelp
            onClicked: header.record()
            background: Rectangle {
                radius: 18
                color: theme.recordButtonAccent
                border.color: theme.surfaceBorder
                border.width: 1
                opacity: recordButton.enabled ? 1 : 0.5
            }
            contentItem: Item {
                Rectangle {
                    anchors.centerIn: parent
                    width: 10
                    height: 10
                    radius: 5
                    color: theme.recording
                }
            }
        }
        AbstractButton {
            id: pauseButton
            objectName: "meetings.pauseButton"
            visible: shell.showsRecordingActions
            width: 36
            height: 36
            enabled: header.pauseEnabled
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: header.pauseHelp
            ToolTip.visible: hovered
            ToolTip.text: header.pauseHelp
            onClicked: header.togglePause()
            background: Rectangle {
                radius: 18
                color: pauseButton.hovered ? theme.backgroundHover : theme.backgroundDeep
                border.color: theme.surfaceBorder
                border.width: 1
            }
            contentItem: Text {
                text: symbols.glyph(header.pauseSymbol)
                font.family: symbols.fontFamily
                font.pixelSize: 16
                color: theme.textPrimary
                opacity: pauseButton.enabled ? 1 : 0.5
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
        AbstractButton {
            id: stopButton
            objectName: "meetings.stopButton"
            visible: shell.showsRecordingActions
            width: 64
            height: 36
            enabled: header.stopEnabled
            Accessible.role: Accessible.Button
            Accessible.name: "Stop"
            Accessible.description: "Stop recording"
            ToolTip.visible: hovered
            ToolTip.text: "Stop recording"
            onClicked: header.stop()
            background: Rectangle {
                radius: 18
                color: theme.recording
                opacity: stopButton.enabled ? 1 : 0.5
            }
            contentItem: Text {
                text: "Stop"
                color: "white"
                font.pixelSize: 13
                font.weight: Font.Medium
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
        }
    }
}
