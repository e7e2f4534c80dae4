import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The store: the plans of two tabs as cards, and under them, once a plan is chosen, the
// checkout bar with the device count, the total, the coupon entry and the checkout button. All
// logic is in StorePageState.
AppPageScaffold {
    id: page

    // Made from the page's arguments by its route's state factory; the view owns it.
    required property StorePageState pageState

    readonly property StorePageState store: pageState

    titleText: Texts.tr("store_title", Texts.revision)
    initialFocus: page.store.iapStore ? iapLoader : tabBar

    actions: IconButton {
        objectName: "refreshPlans"
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        codePoint: 0xE5D5
        enabled: !page.store.loading
        Accessible.name: Texts.tr("plan_refresh", Texts.revision)
        onClicked: page.store.refreshPlans()
    }

    Component.onCompleted: store.start()
    Component.onDestruction: store.dispose()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            objectName: "storeNotice"
            visible: page.store.noticeText.length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: noticeLabel.implicitHeight + 12
            color: Theme.storeNoticeColor
            Text {
                id: noticeLabel
                anchors.fill: parent
                anchors.margins: 6
                text: page.store.noticeText
                font.pixelSize: 16
                font.bold: true
                color: Theme.onSurfaceColor
                wrapMode: Text.Wrap
                verticalAlignment: Text.AlignVCenter
            }
        }

        TabBar {
            id: tabBar
            objectName: "storeTabs"
            visible: !page.store.iapStore
            Layout.fillWidth: true
            currentIndex: page.store.tab
            onCurrentIndexChanged: page.store.tab = currentIndex
            background: Rectangle { color: "transparent" }

            Repeater {
                model: [Texts.tr("plan_regular", Texts.revision), Texts.tr("plan_vip", Texts.revision)]
                TabButton {
                    required property string modelData
                    implicitWidth: 80
                    // Named for a screen reader; the label below draws it.
                    text: modelData
                    Accessible.name: text
                    Keys.onReturnPressed: { if (!checked) toggle(); clicked(); }
                    Keys.onEnterPressed: { if (!checked) toggle(); clicked(); }
                    contentItem: Text {
                        text: modelData
                        color: Theme.tabLabelColor
                        font.pixelSize: 14
                        font.bold: parent.checked
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                    background: Rectangle {
                        color: "transparent"
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 2
                            visible: parent.parent.checked
                            color: Theme.accentColor
                        }
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 3
            ProgressBar {
                objectName: "plansProgress"
                anchors.fill: parent
                visible: page.store.loading
                indeterminate: true
            }
        }

        // The in-app purchase view in place of the tabs, when the page offers it.
        Loader {
            id: iapLoader
            active: page.store.iapStore !== null
            visible: active
            focus: active
            Layout.fillWidth: true
            Layout.fillHeight: true
            sourceComponent: IapStoreView {
                iap: page.store.iapStore
                focus: true
            }
        }

        StackLayout {
            visible: !page.store.iapStore
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabBar.currentIndex

            Repeater {
                model: 2
                ListView {
                    id: planList
                    required property int index
                    objectName: index === 1 ? "vipPlans" : "regularPlans"
                    clip: true
                    spacing: 16
                    topMargin: 12
                    bottomMargin: 12
                    model: index === 1 ? page.store.vipCards : page.store.regularCards
                    ScrollBar.vertical: ScrollBar {}
                    delegate: Item {
                        required property var modelData
                        width: ListView.view.width
                        implicitHeight: card.implicitHeight
                        PlanCard {
                            id: card
                            x: 16
                            width: parent.width - 32
                            plan: parent.modelData
                            onChosen: page.store.selectPlan(plan.id)
                        }
                    }
                }
            }
        }

        Rectangle {
            objectName: "checkoutBar"
            visible: page.store.hasSelection
            Layout.fillWidth: true
            Layout.preferredHeight: bar.implicitHeight + 16
            color: Theme.cardColor

            ColumnLayout {
                id: bar
                anchors.fill: parent
                anchors.margins: 8
                spacing: 4

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 4
                    Text {
                        Layout.fillWidth: true
                        text: page.store.deviceText
                        font.pixelSize: 14
                        color: Theme.textColor
                        elide: Text.ElideRight
                    }
                    IconButton {
                        objectName: "removeDevice"
                        codePoint: 0xE15B
                        iconColor: Theme.textColor
                        enabled: page.store.canRemoveDevice && !page.store.busy
                        Accessible.name: Texts.tr("remove_device", Texts.revision)
                        onClicked: page.store.removeDevice()
                    }
                    Text {
                        objectName: "deviceCount"
                        text: page.store.deviceCount
                        font.pixelSize: 16
                        font.bold: true
                        color: Theme.textColor
                    }
                    IconButton {
                        objectName: "addDevice"
                        codePoint: 0xE145
                        iconColor: Theme.textColor
                        enabled: page.store.canAddDevice && !page.store.busy
                        Accessible.name: Texts.tr("add_device", Texts.revision)
                        onClicked: page.store.addDevice()
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    Text {
                        text: Texts.tr("checkout_total", Texts.revision)
                        font.pixelSize: 14
                        font.bold: true
                        color: Theme.textColor
                    }
                    Text {
                        objectName: "finalPrice"
                        visible: page.store.couponApplied
                        text: page.store.finalPriceText
                        font.pixelSize: 14
                        font.bold: true
                        color: Theme.textColor
                    }
                    Text {
                        objectName: "totalPrice"
                        visible: !page.store.couponApplied || page.width > 390
                        text: page.store.totalText
                        font.pixelSize: page.store.couponApplied ? 12 : 14
                        font.bold: !page.store.couponApplied
                        font.strikeout: page.store.couponApplied
                        color: page.store.couponApplied ? Theme.pageErrorColor : Theme.textColor
                    }
                    Item { Layout.fillWidth: true }
                    CouponEntry {
                        visible: page.store.couponEnabled
                        open: page.store.couponEntryOpen
                        applied: page.store.couponApplied
                        code: page.store.couponText
                        enabled: !page.store.busy
                        onToggled: page.store.toggleCouponEntry()
                        onApplyRequested: page.store.applyCoupon()
                        onClearRequested: page.store.clearCoupons()
                        onCodeEdited: text => page.store.couponText = text
                    }
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6
                    visible: page.store.couponInvalid
                    MaterialIcon {
                        codePoint: 0xE000
                        size: 16
                        color: Theme.pageErrorColor
                    }
                    Text {
                        objectName: "invalidCoupon"
                        Layout.fillWidth: true
                        text: Texts.tr("invalid_coupon", Texts.revision)
                        font.pixelSize: 12
                        color: Theme.pageErrorColor
                        wrapMode: Text.Wrap
                    }
                }

                ThemedButton {
                    id: checkoutButton
                    objectName: "checkoutButton"
                    Layout.alignment: Qt.AlignRight
                    Layout.minimumWidth: 120
                    Layout.minimumHeight: 45
                    enabled: page.store.canCheckout && !page.store.busy
                    text: Texts.tr("checkout", Texts.revision)
                    labelSize: 16
                    contentItem: Row {
                        spacing: 6
                        MaterialIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            codePoint: 0xE8CC
                            size: 20
                            color: checkoutButton.look.foreground
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: checkoutButton.text
                            font.bold: true
                            font.pixelSize: checkoutButton.labelSize
                            color: checkoutButton.look.foreground
                        }
                    }
                    onClicked: page.store.checkout()
                }
            }
        }
    }
}
