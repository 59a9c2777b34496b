// The search results: meetings, then dictations, each row with its matches coloured. Rows and
// texts come from `results` (SearchResultsModel).
import QtQuick
import QtQuick.Controls

Item {
    id: screen
    objectName: "search.results"
    Accessible.role: Accessible.List
    Accessible.name: "Search results"

    Text {
        objectName: "search.noResults"
        anchors.centerIn: parent
        visible: results.emptyText !== ""
        text: results.emptyText
        font.pixelSize: 13
        color: theme.textSecondary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    ListView {
        id: list
        anchors.fill: parent
        anchors.topMargin: 4
        anchors.bottomMargin: 32
        model: results
        clip: true
        currentIndex: results.highlightedRow
        highlightFollowsCurrentItem: false
        onCurrentIndexChanged: if (currentIndex >= 0) positionViewAtIndex(currentIndex, ListView.Center)
        delegate: AbstractButton {
            id: row
            required property int index
            required property string identifier
            required property string title
            required property string titleHTML
            required property string snippetHTML
            required property string metadata
            required property string hint
            required property bool highlighted
            objectName: identifier
            width: 704
            x: (list.width - width) / 2
            height: column.implicitHeight + 34
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: title
            Accessible.description: hint
            onClicked: results.open(index)
            opacity: pressed ? 0.68 : 1
            background: Rectangle {
                x: -12
                width: row.width + 24
                y: 0.5
                height: row.height - 1
                radius: 16
                color: theme.backgroundDeep
                opacity: (row.highlighted || row.hovered) ? 1 : 0
            }
            contentItem: Column {
                id: column
                topPadding: 17
                spacing: 8
                Text {
                    width: 582
                    textFormat: Text.StyledText
                    text: row.titleHTML
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: theme.textPrimary
                }
                Text {
                    visible: row.snippetHTML !== ""
                    width: row.width
                    textFormat: Text.StyledText
                    text: row.snippetHTML
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    color: theme.textSecondary
                }
                Text {
                    text: row.metadata
                    font.pixelSize: 12
                    color: theme.textSecondary
                }
            }
        }
    }
}
