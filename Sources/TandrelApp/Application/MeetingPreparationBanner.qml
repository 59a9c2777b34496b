import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The one-row card shown while a meeting start prepares transcription: progress, what the start
// is doing, and Cancel. Everything comes from `banner` (MeetingPreparationBanner).
Rectangle {
    id: root
    required property var banner
    objectName: "preparation.root"

    readonly property color backgroundRaised: "#ffffff"
    readonly property color surfaceBorder: "#d2d2d7"
    readonly property color textPrimary: "#1d1d1f"
    readonly property color textSecondary: "#6e6e73"

    implicitWidth: 420
    implicitHeight: row.implicitHeight + 24
    width: implicitWidth
    height: implicitHeight
    radius: 12
    color: backgroundRaised
    border.color: surfaceBorder
    border.width: 1

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12

        Item {
            Layout.preferredWidth: 18
            Layout.preferredHeight: 18
            Layout.alignment: Qt.AlignVCenter
            Accessible.role: Accessible.ProgressBar
            Accessible.name: root.banner.title

            BusyIndicator {
                objectName: "preparation.spinner"
                anchors.fill: parent
                padding: 0
                running: visible
                visible: !root.banner.hasProgress
            }
            // The determinate state: a track with the part done drawn over it from the top.
            Canvas {
                id: ring
                objectName: "preparation.ring"
                anchors.fill: parent
                visible: root.banner.hasProgress
                property real fraction: root.banner.progress
                onFractionChanged: requestPaint()
                onVisibleChanged: requestPaint()
                Component.onCompleted: requestPaint()
                onPaint: {
                    const context = getContext("2d");
                    context.reset();
                    context.lineWidth = 2.5;
                    const centre = width / 2;
                    const radius = centre - context.lineWidth / 2;
                    context.strokeStyle = root.surfaceBorder;
                    context.beginPath();
                    context.arc(centre, centre, radius, 0, 2 * Math.PI);
                    context.stroke();
                    if (fraction > 0) {
                        context.strokeStyle = root.textPrimary;
                        context.beginPath();
                        context.arc(centre, centre, radius, -Math.PI / 2, -Math.PI / 2 + 2 * Math.PI * fraction);
                        context.stroke();
                    }
                }
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            spacing: 2
            Text {
                objectName: "preparation.title"
                text: root.banner.title
                font.pointSize: 13
                font.weight: Font.DemiBold
                color: root.textPrimary
            }
            Text {
                objectName: "preparation.status"
                Layout.fillWidth: true
                text: root.banner.statusText
                font.pointSize: 11
                color: root.textSecondary
                wrapMode: Text.Wrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }

        Item {
            Layout.minimumWidth: 12
            Layout.preferredWidth: 12
        }

        ToolButton {
            id: cancelButton
            objectName: "preparation.cancel"
            Layout.alignment: Qt.AlignVCenter
            flat: true
            padding: 2
            contentItem: Text {
                text: "\u2297 Cancel"
                font.pointSize: 11
                color: root.textSecondary
            }
            background: null
            ToolTip.visible: hovered
            ToolTip.text: "Cancel meeting preparation"
            Accessible.name: "Cancel"
            onClicked: root.banner.cancel()
        }
    }
}
