import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// Redeems a store-credit code. All logic is in RedeemCodePageState.
AppPageScaffold {
    id: page

    // Made from the page's arguments by its route's state factory; the view owns it.
    required property RedeemCodePageState pageState

    readonly property RedeemCodePageState redeem: pageState

    titleText: Texts.tr("redeem_title", Texts.revision)

    Component.onCompleted: if (redeem) redeem.start()
    Component.onDestruction: if (redeem) redeem.dispose()

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 24
        spacing: 16

        Text {
            Layout.fillWidth: true
            text: Texts.tr("redeem_code", Texts.revision)
            font.pixelSize: 18
            font.bold: true
            color: Theme.textColor
            wrapMode: Text.Wrap
        }
        AccountTextField {
            id: codeField
            objectName: "redeemCodeField"
            Layout.fillWidth: true
            placeholderText: Texts.tr("placeholder_redeem_code", Texts.revision)
            text: page.redeem ? page.redeem.code : ""
            onTextEdited: if (page.redeem) page.redeem.code = text
            Keys.onReturnPressed: if (page.redeem) page.redeem.submit()
            Keys.onEnterPressed: if (page.redeem) page.redeem.submit()
        }
        Text {
            Layout.fillWidth: true
            visible: !!page.redeem && page.redeem.showDescription
            text: Texts.tr("redeem_desc", Texts.revision)
            font.pixelSize: 14
            color: Theme.textColor
            wrapMode: Text.Wrap
        }
        PillButton {
            objectName: "redeemButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: page.width - 48
            label: Texts.tr("redeem_button", Texts.revision)
            busyProgress: page.redeem && page.redeem.busy ? 1 : 0
            Behavior on busyProgress { NumberAnimation { duration: 300 } }
            onClicked: if (page.redeem) page.redeem.submit()
        }
    }
}
