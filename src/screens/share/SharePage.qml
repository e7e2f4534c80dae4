import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The points and referral page: the referral link as QR code with the share code, the points
// balance with the plans points buy, and the reward rules. All logic is in SharePageState.
AppPageScaffold {
    id: page

    // Made by its route's state factory; the view owns it.
    required property SharePageState pageState

    readonly property SharePageState share: pageState
    readonly property bool signedIn: share ? share.signedIn : false
    readonly property string shareCode: share ? share.shareCode : ""
    readonly property string link: share ? share.referralLink : ""

    titleText: Texts.tr("share_title", Texts.revision)
    initialFocus: shareButton
    watchedFlickables: [flick]

    Component.onCompleted: if (share) share.start()
    Component.onDestruction: if (share) share.dispose()

    component BoxText: Text {
        Layout.fillWidth: true
        color: Theme.onSurfaceColor
        wrapMode: Text.Wrap
    }

    component Box: Rectangle {
        default property alias content: boxColumn.data
        Layout.fillWidth: true
        implicitHeight: boxColumn.implicitHeight + 32
        radius: 12
        color: Theme.surfaceColor
        border.width: 2
        border.color: Theme.accentColor

        ColumnLayout {
            id: boxColumn
            x: 16
            y: 16
            width: parent.width - 32
            spacing: 10
        }
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 40
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            x: 20
            y: 20
            width: flick.width - 40
            spacing: 16

            Text {
                Layout.fillWidth: true
                text: Texts.tr("share_header", Texts.revision)
                font.pixelSize: 18
                font.bold: true
                color: Theme.textColor
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            // The QR code, its header and the share code: only with a share code.
            Box {
                objectName: "referralBox"
                visible: page.shareCode.length > 0

                BoxText {
                    readonly property string header: page.share ? page.share.qrHeader : ""
                    objectName: "referralQrHeader"
                    // It speaks of the code below it: not without one.
                    visible: header.length > 0 && page.link.length > 0
                    text: header
                    font.pixelSize: 22
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                }
                QrCode {
                    id: qr
                    objectName: "referralQr"
                    visible: page.link.length > 0 && valid
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 160
                    Layout.preferredHeight: 160
                    text: page.link
                }
                BoxText {
                    visible: page.link.length > 0 && !qr.valid
                    text: page.link
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WrapAnywhere
                }
                BoxText {
                    text: Texts.tr("share_code", Texts.revision)
                    font.pixelSize: 22
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                }
                BoxText {
                    objectName: "shareCodeText"
                    text: page.shareCode
                    font.pixelSize: 40
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    elide: Text.ElideRight
                    wrapMode: Text.NoWrap
                }
            }

            ThemedButton {
                id: shareButton
                objectName: "referralShareButton"
                Layout.fillWidth: true
                labelSize: 16
                text: Texts.tr("share_button", Texts.revision)
                onClicked: if (page.share) page.share.share()
            }

            // The balance and the plans points buy.
            Box {
                objectName: "pointsBox"

                BoxText {
                    text: Texts.tr("balance_point", Texts.revision)
                    font.pixelSize: 22
                    font.bold: true
                }
                BoxText {
                    objectName: "balanceText"
                    text: page.share ? String(page.share.balance) : "0"
                    font.pixelSize: 40
                    font.bold: true
                }
                Repeater {
                    model: page.share ? page.share.plans : []
                    RadioButton {
                        id: planRow
                        required property var modelData
                        required property int index
                        objectName: "pointsPlan_" + index
                        Layout.fillWidth: true
                        checked: page.share !== null && page.share.selectedPid === modelData.pid
                        focusPolicy: Qt.StrongFocus
                        text: modelData.price.length > 0
                              ? modelData.name + "  " + modelData.price + " " + Texts.tr("history_balance", Texts.revision)
                              : modelData.name
                        Accessible.name: text
                        onClicked: if (page.share) page.share.choosePlan(modelData.pid)
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        contentItem: Text {
                            leftPadding: planRow.indicator.width + planRow.spacing
                            text: planRow.text
                            color: Theme.onSurfaceColor
                            font.pixelSize: 15
                            wrapMode: Text.Wrap
                            verticalAlignment: Text.AlignVCenter
                        }
                    }
                }
                ThemedButton {
                    id: redeemButton
                    objectName: "redeemPassButton"
                    visible: page.share !== null && page.share.selectedPid.length > 0
                    enabled: page.share !== null && !page.share.busy
                    Layout.fillWidth: true
                    labelSize: 16
                    text: Texts.tr("redeem_pass", Texts.revision)
                    onClicked: if (page.share) page.share.redeem()
                }
            }

            // The reward rules.
            Box {
                objectName: "rulesBox"

                BoxText {
                    text: Texts.tr("referral_header", Texts.revision)
                    font.pixelSize: 22
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                }
                BoxText {
                    text: Texts.tr("share_method_header", Texts.revision)
                    font.pixelSize: 18
                    font.bold: true
                }
                BoxText {
                    text: Texts.tr("share_method_body", Texts.revision)
                    font.pixelSize: 14
                }
                BoxText {
                    text: Texts.tr("point_reward_header", Texts.revision)
                    font.pixelSize: 18
                    font.bold: true
                }
                BoxText {
                    text: Texts.tr("point_reward_body", Texts.revision)
                    font.pixelSize: 14
                }
                BoxText {
                    text: Texts.tr("point_reward_footnote", Texts.revision)
                    font.pixelSize: 12
                }
            }

            ThemedButton {
                objectName: "historyButton"
                Layout.fillWidth: true
                labelSize: 16
                text: Texts.tr("history_button", Texts.revision)
                onClicked: if (page.share) page.share.openHistory()
            }
        }
    }
}
