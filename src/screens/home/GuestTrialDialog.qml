import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// The guest trial offer: try as a guest ("guest"), sign in ("login") or sign up ("code").
AppPopup {
    id: popup

    customContent: Component {
        Column {
            width: parent ? parent.width : 300
            spacing: 0

            ThemedButton {
                objectName: "guestTrialButton"
                width: parent.width
                labelSize: 18
                text: Texts.tr("guest_trial", Texts.revision)
                onClicked: popup.closeWith("guest")
            }

            Item { width: 1; height: 8 }

            Text {
                width: parent.width
                text: Texts.tr("guest_trial_desc", Texts.revision)
                font.pixelSize: 14
                color: Theme.onSurfaceColor
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            Item {
                width: parent.width
                height: 40

                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    height: 1
                    color: Theme.outlineColor
                }
                Rectangle {
                    anchors.centerIn: parent
                    width: orLabel.implicitWidth + 16
                    height: orLabel.implicitHeight + 4
                    color: Theme.dialogBackground
                    Text {
                        id: orLabel
                        anchors.centerIn: parent
                        text: Texts.tr("connect_or_label", Texts.revision)
                        font.pixelSize: 14
                        color: Theme.mutedTextColor
                    }
                }
            }

            ThemedButton {
                objectName: "guestLoginButton"
                width: parent.width
                labelSize: 16
                text: Texts.tr("login_existing_account", Texts.revision)
                onClicked: popup.closeWith("login")
            }

            Item { width: 1; height: 8 }

            Text {
                width: parent.width
                text: Texts.tr("login_existing_account_desc", Texts.revision)
                font.pixelSize: 14
                color: Theme.onSurfaceColor
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            Item { width: 1; height: 24 }

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 4

                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, popup.width / 2 - 24)
                    text: Texts.tr("have_no_account", Texts.revision)
                    font.pixelSize: 14
                    font.bold: true
                    color: Theme.onSurfaceColor
                    elide: Text.ElideRight
                }
                ToolButton {
                    id: registerButton
                    objectName: "guestRegisterButton"
                    anchors.verticalCenter: parent.verticalCenter
                    focusPolicy: Qt.TabFocus
                    contentItem: Text {
                        width: Math.min(implicitWidth, popup.width / 2 - 24)
                        text: Texts.tr("login_register", Texts.revision)
                        font.pixelSize: 14
                        font.bold: true
                        color: Theme.cardAccentColor
                        elide: Text.ElideRight
                    }
                    onClicked: popup.closeWith("code")
                }
            }
        }
    }
}
