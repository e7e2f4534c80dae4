import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// The ways to pass a referral on: tiles for its QR code, its link and its code. What each does
// is ShareActions'.
AppPopup {
    id: popup

    // null: the referral has no code.
    property var code: null
    property string link: ""
    property string qrText: ""

    hideDismiss: true

    customContent: Component {
        Column {
            width: parent ? parent.width : 300
            spacing: 12

            Item {
                width: parent.width
                height: Math.max(titleText.implicitHeight, closeButton.implicitHeight)

                Text {
                    id: titleText
                    anchors.left: parent.left
                    anchors.right: closeButton.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: Texts.tr("share_action_title", Texts.revision)
                    font.bold: true
                    font.pixelSize: 26
                    color: Theme.cardAccentColor
                    wrapMode: Text.Wrap
                }
                IconButton {
                    id: closeButton
                    objectName: "shareCloseButton"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    codePoint: 0xEF5A
                    iconColor: Theme.surfaceIconColor
                    Accessible.name: Texts.tr("popup_dismiss", Texts.revision)
                    onClicked: popup.closeWith(undefined)
                }
            }

            Flow {
                width: parent.width
                spacing: 8

                Repeater {
                    model: ShareActions.tiles(popup.code, popup.link, popup.qrText)

                    AbstractButton {
                        id: tile
                        required property string modelData
                        readonly property var look: ({
                            "qrShare": {"label": "share_action_code", "icon": 0xE593},
                            "qrSave": {"label": "share_action_code_save", "icon": 0xF6DF},
                            "linkShare": {"label": "share_action_link", "icon": 0xE593},
                            "linkCopy": {"label": "share_action_link_copy", "icon": 0xE14D},
                            "codeCopy": {"label": "share_action_code_copy", "icon": 0xE14D}
                        })[modelData]

                        objectName: "shareTile_" + modelData
                        width: 120
                        focusPolicy: Qt.StrongFocus
                        Accessible.name: label.text
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        onClicked: ShareActions.run(modelData, popup.code, popup.link, popup.qrText)

                        background: Rectangle {
                            radius: 8
                            color: tile.down || tile.hovered ? Theme.surfaceHoverColor : "transparent"
                        }

                        contentItem: Column {
                            spacing: 6
                            Rectangle {
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: 65
                                height: 65
                                radius: 12
                                color: "transparent"
                                border.width: 5
                                border.color: Theme.accentColor
                                MaterialIcon {
                                    anchors.centerIn: parent
                                    codePoint: tile.look.icon
                                    size: 40
                                    color: Theme.cardAccentColor
                                }
                            }
                            Text {
                                id: label
                                width: tile.width
                                text: Texts.tr(tile.look.label, Texts.revision)
                                font.bold: true
                                font.pixelSize: 16
                                color: Theme.onSurfaceColor
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }
            }
        }
    }
}
