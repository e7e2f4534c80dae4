import QtQuick
import Velmorix

// The snack bar (placed by the root view at the foot of the window); at most four lines, cut
// with an ellipsis.
Rectangle {
    id: bar

    objectName: "snackBar"
    height: label.implicitHeight + 28
    radius: 4
    color: SnackBar.background
    visible: SnackBar.shown
    opacity: SnackBar.shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: 150 } }

    Text {
        id: label
        objectName: "snackBarText"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.leftMargin: 16
        anchors.rightMargin: 16
        text: SnackBar.text
        color: Theme.snackTextColor
        font.pixelSize: 14
        wrapMode: Text.Wrap
        maximumLineCount: 4
        elide: Text.ElideRight
    }
}
