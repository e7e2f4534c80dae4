import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// Moving the current plan to a bigger one: the plan now and its trade-in value, the new plan and
// its devices, the totals and the upgrade button; or why the plan cannot be upgraded, with the
// way to the store. All logic is in UpgradeCheckoutPageState.
AppPageScaffold {
    id: page

    // Made by its route's state factory; the view owns it.
    required property UpgradeCheckoutPageState pageState

    readonly property UpgradeCheckoutPageState upgrade: pageState

    titleText: Texts.tr("plan_upgrade_title", Texts.revision)

    Component.onCompleted: upgrade.start()
    Component.onDestruction: upgrade.dispose()

    Item {
        width: parent.width
        height: 4
        z: 1
        ProgressBar {
            anchors.fill: parent
            visible: page.upgrade.loading
            indeterminate: true
        }
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.topMargin: 4
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            objectName: "upgradeContent"
            visible: page.upgrade.ordersKnown
            x: 16
            y: 16
            width: scroller.width - 32
            spacing: 10

            // Not upgradeable: why, and the way to the store.
            ColumnLayout {
                objectName: "notUpgradeable"
                visible: !page.upgrade.upgradeable
                Layout.fillWidth: true
                spacing: 10
                Text {
                    Layout.fillWidth: true
                    text: Texts.tr("plan_not_upgradeable", Texts.revision)
                    font.pixelSize: 24
                    font.bold: true
                    color: Theme.textColor
                    wrapMode: Text.Wrap
                }
                Text {
                    visible: page.upgrade.expired
                    Layout.fillWidth: true
                    text: Texts.tr("plan_expired_title", Texts.revision)
                    font.pixelSize: 16
                    font.bold: true
                    color: Theme.pageErrorColor
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    text: page.upgrade.expired ? Texts.tr("plan_expired_msg", Texts.revision)
                                               : Texts.tr("plan_not_upgradeable_msg", Texts.revision)
                    font.pixelSize: 14
                    color: Theme.textColor
                    wrapMode: Text.Wrap
                }
                ThemedButton {
                    objectName: "upgradeStoreButton"
                    Layout.alignment: Qt.AlignHCenter
                    labelSize: 16
                    text: page.upgrade.storeButtonText
                    onClicked: page.upgrade.openStore()
                }
            }

            // Upgradeable: the plan now, the new plan, devices and totals.
            ColumnLayout {
                objectName: "upgradeForm"
                visible: page.upgrade.upgradeable
                Layout.fillWidth: true
                spacing: 8

                Text {
                    text: Texts.tr("plan_current", Texts.revision)
                    font.pixelSize: 16
                    font.bold: true
                    color: Theme.textColor
                }
                Text {
                    Layout.fillWidth: true
                    text: page.upgrade.currentName
                    font.pixelSize: 14
                    font.bold: true
                    color: Theme.textColor
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    text: page.upgrade.currentLine
                    font.pixelSize: 14
                    color: Theme.textColor
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "tradeInText"
                    Layout.fillWidth: true
                    Layout.topMargin: 6
                    text: page.upgrade.tradeInText
                    font.pixelSize: 14
                    font.bold: true
                    color: Theme.textColor
                    wrapMode: Text.Wrap
                }
                Text {
                    Layout.fillWidth: true
                    text: Texts.tr("plan_trade_in_amount_msg", Texts.revision)
                    font.pixelSize: 12
                    color: Theme.textColor
                    wrapMode: Text.Wrap
                }

                Text {
                    Layout.topMargin: 6
                    text: Texts.tr("plan_new", Texts.revision)
                    font.pixelSize: 16
                    font.bold: true
                    color: Theme.textColor
                }
                ComboBox {
                    id: targetBox
                    objectName: "upgradeTarget"
                    Layout.fillWidth: true
                    Accessible.name: Texts.tr("plan_new", Texts.revision) + " " + displayText
                    enabled: !page.upgrade.busy
                    model: page.upgrade.candidates
                    textRole: "text"
                    currentIndex: page.upgrade.targetIndex
                    onActivated: (index) => page.upgrade.selectTarget(index)
                    delegate: ItemDelegate {
                        id: entry
                        required property var modelData
                        required property int index
                        width: targetBox.width
                        highlighted: targetBox.highlightedIndex === index
                        contentItem: RowLayout {
                            spacing: 8
                            MaterialIcon {
                                codePoint: entry.modelData.vip ? 0xE838 : 0xE8F6
                                size: 20
                                color: entry.modelData.vip ? Theme.vipIconColor : Theme.planIconColor
                            }
                            Text {
                                Layout.fillWidth: true
                                text: entry.modelData.text
                                font.pixelSize: 14
                                font.bold: entry.index === page.upgrade.targetIndex
                                color: Theme.listTextColor
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                            }
                        }
                    }
                }

                RowLayout {
                    visible: page.upgrade.hasTarget
                    Layout.fillWidth: true
                    spacing: 6
                    Text {
                        Layout.fillWidth: true
                        text: page.upgrade.deviceText
                        font.pixelSize: 14
                        color: Theme.textColor
                        elide: Text.ElideRight
                    }
                    IconButton {
                        objectName: "upgradeRemoveDevice"
                        codePoint: 0xE15B
                        iconColor: Theme.textColor
                        enabled: page.upgrade.canRemoveDevice
                        Accessible.name: Texts.tr("remove_device", Texts.revision)
                        onClicked: page.upgrade.removeDevice()
                    }
                    Text {
                        objectName: "upgradeDeviceCount"
                        text: page.upgrade.deviceCount
                        font.pixelSize: 16
                        font.bold: true
                        color: Theme.textColor
                    }
                    IconButton {
                        objectName: "upgradeAddDevice"
                        codePoint: 0xE145
                        iconColor: Theme.textColor
                        enabled: page.upgrade.canAddDevice
                        Accessible.name: Texts.tr("add_device", Texts.revision)
                        onClicked: page.upgrade.addDevice()
                    }
                }

                Text {
                    objectName: "upgradeTotal"
                    Layout.fillWidth: true
                    text: page.upgrade.totalText
                    font.pixelSize: 14
                    color: Theme.textColor
                    wrapMode: Text.Wrap
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Text {
                        objectName: "upgradeToPay"
                        Layout.fillWidth: true
                        text: page.upgrade.toPayText
                        font.pixelSize: 16
                        font.bold: true
                        color: Theme.textColor
                        wrapMode: Text.Wrap
                    }
                    Spinner {
                        visible: page.upgrade.busy
                        Layout.preferredWidth: 12
                        Layout.preferredHeight: 12
                        strokeWidth: 2
                        color: Theme.pageAccentColor
                    }
                }
                Text {
                    visible: text.length > 0
                    Layout.fillWidth: true
                    text: page.upgrade.checkoutMessage
                    font.pixelSize: 12
                    color: Theme.textColor
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "upgradeMinAmount"
                    visible: text.length > 0
                    Layout.fillWidth: true
                    text: page.upgrade.minAmountText
                    font.pixelSize: 12
                    color: Theme.pageWarningColor
                    wrapMode: Text.Wrap
                }
                ThemedButton {
                    objectName: "upgradeButton"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.minimumWidth: 150
                    Layout.minimumHeight: 50
                    labelSize: 16
                    enabled: page.upgrade.canUpgrade
                    text: Texts.tr("upgrade", Texts.revision)
                    onClicked: page.upgrade.upgrade()
                }
            }
        }
    }
}
