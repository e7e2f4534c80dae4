import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// The backup web address as a card with its QR code, which can be saved as a picture.
AppPopup {
    id: popup

    property string domain: ""
    property string appName: ""

    customContent: Component {
        Column {
            width: parent ? parent.width : 300
            spacing: 12

            // The saved picture: everything inside this card, nothing outside it.
            Rectangle {
                id: card
                objectName: "backupDomainCard"
                width: parent.width
                height: cardColumn.implicitHeight + 32
                radius: 12
                color: Theme.surfaceColor

                Column {
                    id: cardColumn
                    x: 16
                    y: 16
                    width: parent.width - 32
                    spacing: 8

                    Text {
                        width: parent.width
                        text: popup.appName
                        font.bold: true
                        font.pixelSize: 20
                        color: Theme.onSurfaceColor
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                    }
                    Text {
                        width: parent.width
                        text: Texts.tr("backup_domain", Texts.revision)
                        font.bold: true
                        font.pixelSize: 16
                        color: Theme.onSurfaceColor
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                    }
                    QrCode {
                        id: code
                        objectName: "backupDomainQr"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(parent.width, 187)
                        height: valid ? width : 0
                        text: popup.domain
                    }
                    Text {
                        width: parent.width
                        text: popup.domain
                        font.bold: true
                        font.pixelSize: 16
                        color: Theme.onSurfaceColor
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.WrapAnywhere
                    }
                    Text {
                        width: parent.width
                        text: Texts.tr("backup_domain_desc", Texts.revision)
                        font.bold: true
                        font.pixelSize: 16
                        color: Theme.onSurfaceColor
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                    }
                }
            }

            ThemedButton {
                objectName: "saveBackupCardButton"
                width: parent.width
                styleName: "popup"
                text: Texts.tr("share_action_code_save", Texts.revision)
                onClicked: card.grabToImage(result => QrSaver.saveBackupCard(result.image))
            }
        }
    }
}
