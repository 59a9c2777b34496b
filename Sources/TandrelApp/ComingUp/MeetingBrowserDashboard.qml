// The top of the meeting library's dashboard: the Coming Up card while no folder is selected,
// else the folder's name as a title. Everything comes from `dashboard` (MeetingBrowserDashboardModel).
import QtQuick

Column {
    id: root
    required property var dashboard
    width: 560
    spacing: 0

    Loader {
        objectName: "dashboard.comingUp"
        active: root.dashboard.comingUp !== null
        width: parent.width
        sourceComponent: ComingUpCard { width: root.width; card: root.dashboard.comingUp }
    }
    Text {
        objectName: "dashboard.folderTitle"
        visible: root.dashboard.comingUp === null
        text: root.dashboard.folderTitle
        font.pixelSize: 22
        font.weight: Font.DemiBold
        color: "#1d1d1f"
    }
}
