import QtQuick
import QtQuick.Layouts
import Velmorix

// How a payment ended: a green mark for a payment that went through, a red one otherwise, the
// way to the account and, when it did not go through, the inquiry link. The way back leads home.
// All logic is in PaymentResultPageState.
AppPageScaffold {
    id: page

    // Made from the page's arguments by its route's state factory; the view owns it.
    required property PaymentResultPageState pageState

    readonly property PaymentResultPageState result: pageState
    readonly property color lookColor: result.success ? Theme.pageSuccessColor : Theme.pageErrorColor

    titleText: result.title
    initialFocus: accountButton
    leading: Component {
        Item {
            IconButton {
                objectName: "backButton"
                anchors.centerIn: parent
                codePoint: 0xE092
                Accessible.name: Texts.tr("back", Texts.revision)
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
                onClicked: page.result.goBack()
            }
        }
    }

    // Every way back goes home, not to the payment page this one replaced (the router view asks).
    function wayBack() { page.result.goBack(); }

    Component.onCompleted: result.start()
    Component.onDestruction: result.dispose()

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 24
        spacing: 16

        MaterialIcon {
            objectName: "resultIcon"
            Layout.alignment: Qt.AlignHCenter
            codePoint: page.result.success ? 0xE159 : 0xE000
            size: 60
            color: page.lookColor
        }
        Text {
            objectName: "resultMessage"
            Layout.fillWidth: true
            text: page.result.message
            font.pixelSize: 26
            font.bold: true
            color: page.lookColor
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "resultDescription"
            Layout.fillWidth: true
            text: page.result.description
            font.pixelSize: 16
            font.bold: true
            lineHeight: 1.5
            color: Theme.textColor
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        ThemedButton {
            id: accountButton
            objectName: "accountRedirectButton"
            Layout.alignment: Qt.AlignHCenter
            labelSize: 16
            text: Texts.tr("account_redirect", Texts.revision)
            onClicked: page.result.openAccount()
        }
        ThemedButton {
            objectName: "paymentInquiryButton"
            visible: !page.result.success && page.result.inquiryShown
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredHeight: 40
            styleName: "outlinedPill"
            labelSize: 14
            text: Texts.tr("payment_inquiry_button", Texts.revision)
            onClicked: page.result.openInquiry()
        }
    }
}
