import QtQuick
import Velmorix

// The error page of unknown locations, routes without a page and unreadable arguments: back to
// the page below it when there is one, and home in any case.
AppPageScaffold {
    id: page

    titleText: Texts.tr("error_404", Texts.revision)

    Column {
        anchors.centerIn: parent
        width: parent.width - 40
        spacing: 20

        Text {
            width: parent.width
            text: Texts.tr("error_404_body", Texts.revision)
            font.pixelSize: 16
            color: Theme.textColor
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        ThemedButton {
            objectName: "returnHomeButton"
            width: parent.width
            labelSize: 16
            text: Texts.tr("return_home", Texts.revision)
            onClicked: Router.goHome()
        }
    }
}
