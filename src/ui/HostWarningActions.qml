import QtQuick
import Velmorix

// The app bar's host warnings: red when the chosen host is unreachable or unverified, the
// accent colour when it is not one of the listed hosts.
Row {
    IconButton {
        objectName: "hostWarningAction"
        visible: PageFrame.showHostWarning
        anchors.verticalCenter: parent.verticalCenter
        codePoint: 0xE5B5
        iconColor: Theme.pageErrorColor
        onClicked: PageFrame.recheckHosts()
    }

    IconButton {
        objectName: "unlistedHostAction"
        visible: PageFrame.showUnlistedHostWarning
        anchors.verticalCenter: parent.verticalCenter
        codePoint: 0xE51B
        onClicked: PageFrame.resetToDefaultBrand()
    }
}
