import QtQuick
import QtQuick.Templates as T
import Velmorix

// The app bar's host warnings: red when the chosen host is unreachable or unverified, the
// accent colour when it is not one of the listed hosts.
Row {
    // Sized and backed as the style's tool button, without loading the style with every
    // page; the icon font is read at the first warning.
    T.ToolButton {
        id: hostWarning
        objectName: "hostWarningAction"
        visible: PageFrame.showHostWarning
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                implicitContentWidth + leftPadding + rightPadding)
        implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                 implicitContentHeight + topPadding + bottomPadding)
        padding: 6
        contentItem: Loader {
            active: hostWarning.visible
            sourceComponent: MaterialIcon { codePoint: 0xE5B5; color: "#F44336" }
        }
        background: Rectangle {
            implicitWidth: 40
            implicitHeight: 40
            opacity: 0.5
            color: hostWarning.palette.button
        }
        onClicked: PageFrame.recheckHosts()
    }

    T.ToolButton {
        id: unlistedHost
        objectName: "unlistedHostAction"
        visible: PageFrame.showUnlistedHostWarning
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                implicitContentWidth + leftPadding + rightPadding)
        implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                 implicitContentHeight + topPadding + bottomPadding)
        padding: 6
        contentItem: Loader {
            active: unlistedHost.visible
            sourceComponent: MaterialIcon { codePoint: 0xE51B; color: Theme.accentColor }
        }
        background: Rectangle {
            implicitWidth: 40
            implicitHeight: 40
            opacity: 0.5
            color: unlistedHost.palette.button
        }
        onClicked: PageFrame.resetToDefaultBrand()
    }
}
