import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The model browser: search the model host on the left, one repository's GGUF files on the right.
// Every text, rule and action comes from `browser`.
Rectangle {
    id: root
    objectName: "modelBrowser.root"
    implicitWidth: 880
    implicitHeight: 560
    color: "#ffffff"

    readonly property color surfacePrimary: Qt.rgba(0, 0, 0, 0.06)
    readonly property color surfaceBorder: Qt.rgba(0, 0, 0, 0.10)
    readonly property color textPrimary: Qt.rgba(0, 0, 0, 0.90)
    readonly property color textSecondary: Qt.rgba(0, 0, 0, 0.50)
    readonly property color textTertiary: Qt.rgba(0, 0, 0, 0.35)
    readonly property color accent: "#7c6cf0"
    readonly property color success: "#2e9d57"
    readonly property color recording: "#d93b3b"
    readonly property color cautionAmber: Qt.rgba(0.85, 0.60, 0.10, 1)

    Component.onCompleted: browser.appear()

    // A file the host lists no checksum for is fetched only once the user says so here.
    Connections {
        target: browser
        function onChanged() {
            if (browser.hasUnverifiedDownload && !unverifiedDialog.visible) {
                unverifiedDialog.open()
            } else if (!browser.hasUnverifiedDownload && unverifiedDialog.visible) {
                unverifiedDialog.close()
            }
        }
    }
    Dialog {
        id: unverifiedDialog
        objectName: "modelBrowser.unverifiedDownload"
        anchors.centerIn: parent
        width: 460
        modal: true
        closePolicy: Popup.CloseOnEscape
        title: "Download a model without a checksum?"
        onAccepted: browser.confirmUnverifiedDownload()
        onRejected: browser.declineUnverifiedDownload()
        contentItem: Text {
            width: unverifiedDialog.availableWidth
            wrapMode: Text.WordWrap
            font.pixelSize: 12
            color: root.textPrimary
            text: "The model host lists no SHA-256 checksum for " + (browser.unverifiedDownload.filename || "") +
                  ", so there is no way to check that the downloaded file is the one its publisher meant." +
                  "\n\nSize: " + (browser.unverifiedDownload.sizeLabel || "") +
                  "\nSource: " + (browser.unverifiedDownload.source || "")
        }
        footer: DialogButtonBox {
            Button {
                objectName: "modelBrowser.unverifiedDownload.confirm"
                text: "Download Anyway"
                Accessible.name: text
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
            }
            Button {
                objectName: "modelBrowser.unverifiedDownload.decline"
                text: "Cancel"
                Accessible.name: text
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            }
        }
    }

    component StatChip: Row {
        property string symbol
        property string value
        spacing: 3
        Text { text: parent.symbol; font.pixelSize: 10; color: root.textSecondary }
        Text { text: parent.value; font.pixelSize: 11; font.weight: Font.Medium; color: root.textSecondary }
    }

    component Badge: Rectangle {
        property string label
        property color tint
        visible: label.length > 0
        radius: height / 2
        color: Qt.rgba(tint.r, tint.g, tint.b, 0.12)
        implicitWidth: badgeText.implicitWidth + 12
        implicitHeight: badgeText.implicitHeight + 4
        Text { id: badgeText; anchors.centerIn: parent; text: parent.label; font.pixelSize: 10; font.weight: Font.DemiBold; color: parent.tint }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 16
            spacing: 12
            ColumnLayout {
                spacing: 2
                Text { text: "Browse Models"; font.pixelSize: 22; font.weight: Font.DemiBold; color: root.textPrimary }
                Text {
                    text: "Hugging Face \u00b7 single-file GGUF chat models, downloaded into the local library."
                    font.pixelSize: 11; color: root.textSecondary
                }
            }
            Item { Layout.fillWidth: true }
            Rectangle {
                objectName: "modelBrowser.done"
                implicitWidth: doneLabel.implicitWidth + 24
                implicitHeight: doneLabel.implicitHeight + 16
                radius: 6
                color: root.surfacePrimary
                border.color: root.surfaceBorder
                Text { id: doneLabel; anchors.centerIn: parent; text: "\u2713 Done"; font.pixelSize: 13; font.weight: Font.Medium; color: root.textPrimary }
                MouseArea { anchors.fill: parent; onClicked: browser.done() }
                ToolTip.text: "Close the model browser"
            }
        }
        Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: root.surfaceBorder }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            ColumnLayout {
                Layout.preferredWidth: 320 - 32
                Layout.maximumWidth: 320 - 32
                Layout.fillHeight: true
                Layout.margins: 16
                spacing: 12

                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: searchField.implicitHeight + 16
                    radius: 6
                    color: root.surfacePrimary
                    border.color: root.surfaceBorder
                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: 8
                        spacing: 6
                        Text { text: "\u2315"; font.pixelSize: 11; color: root.textTertiary }
                        TextField {
                            id: searchField
                            objectName: "modelBrowser.search"
                            Layout.fillWidth: true
                            placeholderText: "Search models by name or author\u2026"
                            font.pixelSize: 13
                            background: null
                            text: browser.query
                            onTextEdited: browser.query = text
                        }
                    }
                }

                Row {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 16
                    visible: browser.searchStatus === "searching"
                    spacing: 6
                    BusyIndicator { width: 16; height: 16; running: parent.visible }
                    Text { text: "Searching\u2026"; font.pixelSize: 11; color: root.textTertiary }
                }
                Column {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 16
                    visible: browser.searchStatus === "error"
                    spacing: 8
                    Text { width: 260; text: browser.searchError; font.pixelSize: 11; color: root.textSecondary; wrapMode: Text.WordWrap; horizontalAlignment: Text.AlignHCenter }
                    Button { objectName: "modelBrowser.retrySearch"; anchors.horizontalCenter: parent.horizontalCenter; text: "Retry"; onClicked: browser.retrySearch() }
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 16
                    visible: browser.searchStatus === "noResults"
                    text: "No models found."; font.pixelSize: 11; color: root.textTertiary
                }

                ListView {
                    objectName: "modelBrowser.results"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    clip: true
                    spacing: 4
                    model: browser.results
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }
                    delegate: Rectangle {
                        required property var modelData
                        required property int index
                        width: ListView.view.width
                        implicitHeight: resultColumn.implicitHeight + 16
                        radius: 6
                        color: modelData.isSelected ? Qt.rgba(root.accent.r, root.accent.g, root.accent.b, 0.12) : "transparent"
                        Column {
                            id: resultColumn
                            anchors.fill: parent
                            anchors.margins: 8
                            spacing: 2
                            Text { width: parent.width; text: modelData.displayName; font.pixelSize: 13; font.weight: Font.DemiBold; color: root.textPrimary; elide: Text.ElideRight }
                            Row {
                                spacing: 8
                                Text { text: modelData.author; font.pixelSize: 11; color: root.textTertiary }
                                Text { text: "\u2193 " + modelData.downloads; font.pixelSize: 11; color: root.textTertiary }
                                Text { visible: modelData.relativeTime.length > 0; text: modelData.relativeTime; font.pixelSize: 11; color: root.textTertiary }
                            }
                        }
                        MouseArea { anchors.fill: parent; onClicked: browser.selectResult(index) }
                    }
                }
            }

            Rectangle { implicitWidth: 1; Layout.fillHeight: true; color: root.surfaceBorder }

            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true

                Column {
                    anchors.centerIn: parent
                    visible: !browser.hasSelection
                    spacing: 8
                    Text { anchors.horizontalCenter: parent.horizontalCenter; text: "\u25a4"; font.pixelSize: 28; color: root.textTertiary }
                    Text { text: "Select a model to see its GGUF files."; font.pixelSize: 13; color: root.textSecondary }
                }

                ScrollView {
                    anchors.fill: parent
                    visible: browser.hasSelection
                    contentWidth: availableWidth
                    ColumnLayout {
                        width: parent.width
                        spacing: 16
                        ColumnLayout {
                            Layout.margins: 24
                            Layout.bottomMargin: 0
                            spacing: 4
                            TextEdit { text: browser.selected.id || ""; readOnly: true; selectByMouse: true; font.pixelSize: 13; font.weight: Font.DemiBold; color: root.textPrimary }
                            Row {
                                spacing: 12
                                StatChip { symbol: "\u2193"; value: browser.selected.downloads || "" }
                                StatChip { symbol: "\u2665"; value: browser.selected.likes || "" }
                                StatChip { visible: (browser.selected.relativeTime || "").length > 0; symbol: "\u25f7"; value: browser.selected.relativeTime || "" }
                                Text {
                                    visible: (browser.selected.pageAddress || "").length > 0
                                    text: "<a href=\"" + browser.selected.pageAddress + "\">Open on Hugging Face</a>"
                                    font.pixelSize: 11
                                    onLinkActivated: link => Qt.openUrlExternally(link)
                                }
                            }
                        }

                        Row {
                            Layout.leftMargin: 24
                            visible: browser.fileArea === "loading"
                            spacing: 6
                            BusyIndicator { width: 16; height: 16; running: parent.visible }
                            Text { text: "Loading files\u2026"; font.pixelSize: 11; color: root.textTertiary }
                        }
                        Column {
                            Layout.leftMargin: 24
                            visible: browser.fileArea === "error"
                            spacing: 8
                            Text { text: browser.variantsError; font.pixelSize: 11; color: root.textSecondary }
                            Button { objectName: "modelBrowser.retryListing"; text: "Retry"; onClicked: browser.retryListing() }
                        }
                        Text {
                            Layout.leftMargin: 24
                            visible: browser.fileArea === "noLoadableFiles"
                            text: "No single-file GGUF builds in this repo \u2014 nothing the built-in engine can load."
                            font.pixelSize: 11; color: root.textTertiary
                        }
                        ColumnLayout {
                            Layout.leftMargin: 24
                            Layout.rightMargin: 24
                            Layout.fillWidth: true
                            visible: browser.fileArea === "files"
                            spacing: 8
                            Text { text: "GGUF FILES"; font.pixelSize: 11; font.weight: Font.DemiBold; color: root.textTertiary }
                            Repeater {
                                model: browser.variantRows
                                delegate: Rectangle {
                                    required property var modelData
                                    required property int index
                                    Layout.fillWidth: true
                                    implicitHeight: rowLayout.implicitHeight + 24
                                    radius: 8
                                    color: root.surfacePrimary
                                    border.color: root.surfaceBorder
                                    RowLayout {
                                        id: rowLayout
                                        anchors.fill: parent
                                        anchors.margins: 12
                                        spacing: 12
                                        ColumnLayout {
                                            Layout.fillWidth: true
                                            spacing: 2
                                            Row {
                                                spacing: 6
                                                Text { text: modelData.token; font.pixelSize: 12; font.weight: Font.DemiBold; font.family: "monospace"; color: root.textPrimary }
                                                Badge { label: modelData.recommended ? "Recommended" : ""; tint: root.accent }
                                            }
                                            Text { Layout.fillWidth: true; text: modelData.filename; font.pixelSize: 11; color: root.textTertiary; elide: Text.ElideMiddle }
                                            Text { Layout.fillWidth: true; visible: modelData.errorLine.length > 0; text: modelData.errorLine; font.pixelSize: 11; color: root.recording; wrapMode: Text.WordWrap; maximumLineCount: 2; elide: Text.ElideRight }
                                        }
                                        Text { text: modelData.sizeLabel; font.pixelSize: 11; color: root.textSecondary }
                                        Badge { label: modelData.fitBadge; tint: modelData.fitBadge === "Tight fit" ? root.cautionAmber : root.recording }
                                        Rectangle {
                                            visible: modelData.action === "installed"
                                            radius: 4
                                            color: Qt.rgba(root.success.r, root.success.g, root.success.b, 0.12)
                                            implicitWidth: installedText.implicitWidth + 16
                                            implicitHeight: installedText.implicitHeight + 6
                                            Text { id: installedText; anchors.centerIn: parent; text: "Installed"; font.pixelSize: 11; font.weight: Font.Medium; color: root.success }
                                        }
                                        Row {
                                            visible: modelData.action === "progress"
                                            spacing: 6
                                            Column {
                                                spacing: 2
                                                ProgressBar { width: 90; visible: modelData.hasFraction; value: modelData.fraction }
                                                BusyIndicator { width: 16; height: 16; visible: !modelData.hasFraction; running: visible }
                                                Text { text: modelData.statusText; font.pixelSize: 10; font.weight: Font.Medium; color: root.textTertiary }
                                            }
                                            Text {
                                                text: "\u2297"; font.pixelSize: 13; color: root.textTertiary
                                                MouseArea { anchors.fill: parent; onClicked: browser.cancel(index) }
                                                ToolTip.text: "Cancel model preparation"
                                            }
                                        }
                                        Rectangle {
                                            objectName: "modelBrowser.download"
                                            visible: modelData.action === "download"
                                            radius: 5
                                            color: root.accent
                                            implicitWidth: downloadText.implicitWidth + 20
                                            implicitHeight: downloadText.implicitHeight + 10
                                            Text { id: downloadText; anchors.centerIn: parent; text: "Download"; font.pixelSize: 12; font.weight: Font.Medium; color: "white" }
                                            MouseArea { anchors.fill: parent; onClicked: browser.download(index) }
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
