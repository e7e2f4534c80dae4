import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// How to pay an order: the instructions, a QR code of the pay address or the USDT address to
// copy, the countdown to the order's deadline and, for an upgrade, both plans with a cancel
// button. The page follows the order and gives way to the result page. All logic is in
// PaymentPageState.
AppPageScaffold {
    id: page

    // Made from the page's arguments by its route's state factory; the view owns it.
    required property PaymentPageState pageState

    readonly property PaymentPageState payment: pageState

    titleText: payment.title

    Component.onCompleted: payment.start()
    Component.onDestruction: payment.dispose()

    Flickable {
        id: scroller
        objectName: "paymentScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(column.implicitHeight + 32, height)
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: scroller.width - 32
            x: 16
            y: page.payment.hasCurrentOrder ? 16 : Math.max(16, (scroller.height - implicitHeight) / 2)
            spacing: 12

            // The upgrade: the plan now and the plan paid for.
            ColumnLayout {
                objectName: "upgradeBlock"
                visible: page.payment.hasCurrentOrder
                Layout.fillWidth: true
                spacing: 4
                Text {
                    Layout.fillWidth: true
                    text: Texts.tr("plan_current", Texts.revision)
                    font.pixelSize: 16
                    font.bold: true
                    color: Theme.textColor
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "currentOrderText"
                    Layout.fillWidth: true
                    text: page.payment.currentOrderName + ", " + page.payment.currentOrderLine
                    font.pixelSize: 14
                    color: Theme.textColor
                    wrapMode: Text.Wrap
                }
                Text {
                    visible: page.payment.hasUpgradeOrder
                    Layout.fillWidth: true
                    Layout.topMargin: 8
                    text: Texts.tr("plan_new", Texts.revision)
                    font.pixelSize: 16
                    font.bold: true
                    color: Theme.textColor
                    wrapMode: Text.Wrap
                }
                Text {
                    objectName: "upgradeOrderText"
                    visible: page.payment.hasUpgradeOrder
                    Layout.fillWidth: true
                    text: page.payment.upgradeOrderName + ", " + page.payment.upgradeOrderLine
                    font.pixelSize: 14
                    color: Theme.textColor
                    wrapMode: Text.Wrap
                }
                ThemedButton {
                    objectName: "cancelUpgradeButton"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 8
                    Layout.minimumWidth: 100
                    Layout.minimumHeight: 45
                    labelSize: 14
                    enabled: !page.payment.cancelling
                    text: Texts.tr("plan_upgrade_cancel", Texts.revision)
                    onClicked: page.payment.cancelUpgrade()
                }
            }

            // The alert: a warning box for plain text.
            Rectangle {
                visible: alertText.text.length > 0
                Layout.fillWidth: true
                implicitHeight: alertText.implicitHeight + 32
                radius: 4
                color: alertText.textFormat === Text.RichText ? "transparent" : Theme.alertColor
                PaymentNote {
                    id: alertText
                    objectName: "paymentAlert"
                    anchors.fill: parent
                    anchors.margins: 16
                    entry: page.payment.alert
                    color: Theme.onAlertColor
                    lineHeight: 1.15
                }
            }

            PaymentNote {
                objectName: "paymentHeadNote"
                Layout.fillWidth: true
                entry: page.payment.headNote
                font.pixelSize: textFormat === Text.RichText ? 16 : 18
                font.bold: true
            }

            // USDT: the amount and the address to copy.
            Text {
                objectName: "usdtAmount"
                visible: page.payment.usdtAmountText.length > 0
                Layout.alignment: Qt.AlignHCenter
                text: page.payment.usdtAmountText + " USDT"
                font.pixelSize: 34
                color: Theme.pageAccentColor
            }
            AbstractButton {
                id: copyRow
                objectName: "copyAddress"
                visible: page.payment.usdt && page.payment.payUrl.length > 0
                Layout.fillWidth: true
                implicitHeight: addressRow.implicitHeight + 12
                focusPolicy: Qt.StrongFocus
                Accessible.name: Texts.tr("copy", Texts.revision)
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: page.payment.copyAddress()
                contentItem: RowLayout {
                    id: addressRow
                    spacing: 8
                    Text {
                        Layout.fillWidth: true
                        text: page.payment.payUrl
                        font.pixelSize: 14
                        font.bold: true
                        font.underline: true
                        color: Theme.textColor
                        wrapMode: Text.WrapAnywhere
                    }
                    MaterialIcon {
                        codePoint: 0xE14D
                        size: 20
                        color: Theme.pageAccentColor
                    }
                }
                background: Rectangle {
                    color: copyRow.visualFocus ? Theme.focusColor : "transparent"
                    radius: 4
                }
            }

            // The QR code of the pay address, or the ring while the payment is awaited.
            QrCode {
                objectName: "paymentQrCode"
                visible: page.payment.showQr && valid
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: Math.min(200, column.width)
                Layout.preferredHeight: Layout.preferredWidth
                text: page.payment.showQr ? page.payment.payUrl : ""
            }
            ColumnLayout {
                objectName: "paymentPending"
                visible: !page.payment.showQr
                Layout.alignment: Qt.AlignHCenter
                spacing: 8
                Spinner {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 60
                    Layout.preferredHeight: 60
                    color: Theme.pageAccentColor
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: Texts.tr("payment_pending", Texts.revision)
                    font.pixelSize: 16
                    color: Theme.textColor
                }
            }

            // The time left to pay.
            ColumnLayout {
                visible: page.payment.showCountdown
                Layout.alignment: Qt.AlignHCenter
                spacing: 2
                Text {
                    objectName: "paymentCountdown"
                    Layout.alignment: Qt.AlignHCenter
                    text: page.payment.countdown
                    font.pixelSize: 24
                    color: Theme.pageErrorColor
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: Texts.tr("time_format_hms_unit", Texts.revision)
                    font.pixelSize: 12
                    color: Theme.textColor
                    opacity: 0.75
                }
            }

            PaymentNote {
                objectName: "paymentDescription"
                Layout.fillWidth: true
                entry: page.payment.description
                font.pixelSize: 14
            }
            PaymentNote {
                objectName: "paymentFootNote"
                Layout.fillWidth: true
                entry: page.payment.footNote
                font.pixelSize: 14
                color: Theme.pageErrorColor
            }

            ThemedButton {
                objectName: "paymentInquiryButton"
                visible: page.payment.inquiryShown
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredHeight: 40
                styleName: "outlinedPill"
                labelSize: 14
                text: Texts.tr("payment_inquiry_button", Texts.revision)
                onClicked: page.payment.openInquiry()
            }
        }
    }
}
