// The two questions a meeting row asks: 'Delete “Title”?' before anything is deleted, and the
// new folder's name. Answers go to `meetingActions`.
import QtQuick
import QtQuick.Controls

Item {
    id: dialogs

    function askDelete(meetingID) {
        deleteDialog.meetingID = meetingID
        deleteDialog.title = meetingActions.deleteConfirmationTitle(meetingID)
        deleteDialog.open()
        // The safe answer has the focus: Space keeps the meeting.
        cancelDelete.forceActiveFocus()
    }
    function askNewFolder(meetingID) {
        newFolderDialog.meetingID = meetingID
        folderName.text = ""
        newFolderDialog.open()
        folderName.forceActiveFocus()
    }

    Dialog {
        id: deleteDialog
        objectName: "meetings.deleteConfirmation"
        property var meetingID: -1
        anchors.centerIn: parent
        modal: true
        Label {
            width: 320
            wrapMode: Text.WordWrap
            text: "This meeting, its transcript, and any recording will be permanently deleted."
        }
        footer: DialogButtonBox {
            Button {
                objectName: "meetings.deleteConfirmation.delete"
                text: "Delete"
                DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
                Accessible.name: "Delete"
            }
            Button {
                id: cancelDelete
                objectName: "meetings.deleteConfirmation.cancel"
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                Accessible.name: "Cancel"
            }
            onClicked: button => {
                deleteDialog.close()
                if (button.DialogButtonBox.buttonRole === DialogButtonBox.DestructiveRole) {
                    meetingActions.deleteMeeting(deleteDialog.meetingID)
                }
            }
        }
    }

    Dialog {
        id: newFolderDialog
        objectName: "meetings.newFolderPrompt"
        property var meetingID: -1
        title: "New Folder"
        anchors.centerIn: parent
        modal: true
        Column {
            spacing: 8
            Label {
                width: 320
                wrapMode: Text.WordWrap
                text: "Create a new folder and move this meeting into it."
            }
            TextField {
                id: folderName
                width: 320
                placeholderText: "Folder name"
                Accessible.name: "Folder name"
                onAccepted: newFolderDialog.accept()
            }
        }
        footer: DialogButtonBox {
            Button {
                text: "Create"
                DialogButtonBox.buttonRole: DialogButtonBox.AcceptRole
                Accessible.name: "Create"
            }
            Button {
                text: "Cancel"
                DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
                Accessible.name: "Cancel"
            }
        }
        onAccepted: meetingActions.createFolderAndMove(meetingID, folderName.text)
    }
}
