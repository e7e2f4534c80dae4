import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The way to the mobile app: its link as text and QR code, and a copy button. All logic is in
// ReferAppPageState.
AppPageScaffold {
    id: page

    // Made by its route's state factory; the view owns it.
    required property ReferAppPageState pageState

    readonly property ReferAppPageState refer: pageState
    readonly property string link: refer ? refer.link : ""

    titleText: Texts.trFirstOf(["refer_app_title", "computer_refer_mobile"], Texts.revision)
    initialFocus: copyButton.visible ? copyButton : null

    Component.onCompleted: if (refer) refer.start()
    Component.onDestruction: if (refer) refer.dispose()

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: card.height + 32
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Rectangle {
            id: card
            objectName: "referCard"
            x: 16
            y: 16
            width: flick.width - 32
            height: cardColumn.implicitHeight + 32
            radius: 12
            color: Theme.surfaceColor
            border.width: 2
            border.color: Theme.accentColor

            Column {
                id: cardColumn
                x: 16
                y: 16
                width: parent.width - 32
                spacing: 12

                Text {
                    width: parent.width
                    objectName: "referMessage"
                    text: page.refer ? Texts.trFirstOf(page.refer.messageKeys, Texts.revision) : ""
                    font.pixelSize: 16
                    color: Theme.onSurfaceColor
                    wrapMode: Text.Wrap
                }

                QrCode {
                    objectName: "referQr"
                    visible: page.link.length > 0 && valid
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 150
                    height: 150
                    text: page.link
                }

                Column {
                    visible: page.link.length > 0
                    width: parent.width
                    spacing: 2
                    Text {
                        objectName: "referLink"
                        width: parent.width
                        text: page.link
                        font.bold: true
                        font.pixelSize: 16
                        color: Theme.onSurfaceColor
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WrapAnywhere
                    }
                    Rectangle {
                        width: parent.width
                        height: 2
                        color: Theme.accentColor
                    }
                }

                ThemedButton {
                    id: copyButton
                    objectName: "copyLinkButton"
                    visible: page.link.length > 0
                    width: parent.width
                    height: 45
                    labelSize: 16
                    text: Texts.tr("copy_to_clipboard", Texts.revision)
                    onClicked: if (page.refer) page.refer.copyLink()
                }
            }
        }
    }
}
