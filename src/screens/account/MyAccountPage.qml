import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The signed-in user's page: greeting, account management, plan badge, status card, plans and,
// where offered, the account's deletion. All logic is in MyAccountPageState.
AppPageScaffold {
    id: page

    // Made by its route's state factory; the view owns it.
    required property MyAccountPageState pageState

    readonly property MyAccountPageState account: pageState

    titleText: Texts.tr("my_account_title", Texts.revision)
    initialFocus: manageButton

    Component.onCompleted: if (account) account.start()
    Component.onDestruction: if (account) account.dispose()

    // The page's outlined buttons: an icon and a bold label.
    component OutlinedButton: Button {
        id: outlined
        property int iconCode: 0
        property string label: ""
        focusPolicy: Qt.TabFocus
        Accessible.name: label
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        leftPadding: 10
        rightPadding: 10
        background: Rectangle {
            implicitHeight: 40
            color: outlined.visualFocus ? Theme.focusColor : "transparent"
            radius: Math.min(height / 2, Theme.pillRadius)
            border.width: 1.7
            border.color: Theme.accentColor
        }
        contentItem: RowLayout {
            spacing: 6
            MaterialIcon {
                codePoint: outlined.iconCode
                size: 20
                color: Theme.textColor
            }
            Text {
                Layout.fillWidth: true
                text: outlined.label
                font.pixelSize: 14
                font.bold: true
                color: Theme.textColor
                elide: Text.ElideRight
            }
        }
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth - 32
            x: 16
            spacing: 12

            Text {
                Layout.fillWidth: true
                Layout.topMargin: 12
                text: page.account ? page.account.greeting : ""
                font.pixelSize: 20
                font.bold: true
                color: Theme.textColor
                wrapMode: Text.Wrap
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: 10
                OutlinedButton {
                    id: manageButton
                    objectName: "accountEditButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    iconCode: 0xE3C9
                    label: Texts.tr("account_edit", Texts.revision)
                    onClicked: if (page.account) page.account.openManage()
                }
                OutlinedButton {
                    objectName: "devicesButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    iconCode: 0xE4A3
                    label: Texts.tr("device_unbind_title", Texts.revision)
                    onClicked: if (page.account) page.account.openDevices()
                }
            }

            RowLayout {
                spacing: 8
                Image {
                    objectName: "planBadge"
                    Layout.preferredWidth: 28
                    Layout.preferredHeight: 28
                    sourceSize: Qt.size(56, 56)
                    source: page.account ? Theme.imageSource("qrc:/assets/images/themes/" + Theme.themeFolder
                                                             + "/" + page.account.badgeKind + "_badge.png") : ""
                }
                Text {
                    Layout.fillWidth: true
                    text: page.account ? Texts.trFirstOf([page.account.planType + "_user", "free_user"], Texts.revision) : ""
                    font.pixelSize: 16
                    color: Theme.textColor
                    elide: Text.ElideRight
                }
            }

            AccountStatusCard {
                Layout.fillWidth: true
                card: page.account ? page.account.statusCard : null
            }

            PlanSwitchSection {
                Layout.fillWidth: true
                Layout.topMargin: 28
                plans: page.account ? page.account.planSwitch : null
            }

            Button {
                id: deleteButton
                objectName: "deleteAccountButton"
                visible: !!page.account && page.account.deletionEnabled
                enabled: !!page.account && !page.account.deleting
                Layout.fillWidth: true
                Layout.topMargin: 8
                Layout.bottomMargin: 20
                focusPolicy: Qt.TabFocus
                text: Texts.tr("delete_account", Texts.revision)
                Accessible.name: text
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: page.account.deleteAccount()
                background: Rectangle {
                    implicitHeight: 50
                    color: deleteButton.visualFocus ? Theme.surfaceColor : Theme.dangerColor
                    radius: Math.min(height / 2, Theme.pillRadius)
                    border.width: deleteButton.visualFocus ? 2 : 0
                    border.color: Theme.dangerColor
                }
                contentItem: Text {
                    text: deleteButton.text
                    font.pixelSize: 20
                    font.bold: true
                    color: deleteButton.visualFocus ? Theme.dangerColor : Theme.surfaceColor
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
    }
}
