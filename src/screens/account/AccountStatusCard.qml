import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The plan's end or the data left (pressing flips them), and the points. All logic is in
// AccountStatusCardState.
RowLayout {
    id: root

    property AccountStatusCardState card

    spacing: 20

    component CardButton: Button {
        id: cardButton
        property int iconCode: 0
        property string label: ""
        property string value: ""
        property string valueSuffix: ""
        property bool alarm: false
        readonly property color ink: visualFocus ? Theme.onSurfaceColor : Theme.onStatusCardColor
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        Layout.minimumHeight: 60
        focusPolicy: Qt.TabFocus
        Accessible.name: value !== "" ? label + " " + value + valueSuffix : label
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        background: Rectangle {
            color: cardButton.visualFocus ? Theme.surfaceColor : Theme.statusCardColor
            radius: Math.min(height / 2, Theme.pillRadius)
            border.width: 1.7
            border.color: Theme.accentColor
            opacity: cardButton.enabled ? 1 : 0.6
        }
        contentItem: RowLayout {
            spacing: 8
            MaterialIcon {
                Layout.leftMargin: 8
                codePoint: cardButton.iconCode
                size: 22
                color: cardButton.ink
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Text {
                    Layout.fillWidth: true
                    text: cardButton.label
                    font.pixelSize: 10
                    color: cardButton.ink
                    elide: Text.ElideRight
                }
                Text {
                    Layout.fillWidth: true
                    text: cardButton.value + (cardButton.valueSuffix !== "" ? " <small>" + cardButton.valueSuffix + "</small>" : "")
                    textFormat: cardButton.valueSuffix !== "" ? Text.StyledText : Text.PlainText
                    font.pixelSize: 12
                    font.bold: true
                    color: cardButton.alarm ? (cardButton.visualFocus ? Theme.dangerColor : Theme.statusCardAlarmColor)
                                            : cardButton.ink
                    elide: Text.ElideRight
                }
            }
        }
    }

    CardButton {
        objectName: "expiryButton"
        iconCode: root.card && root.card.showData ? 0xE1AF : 0xE878
        label: root.card && root.card.showData ? Texts.tr("data_left", Texts.revision)
                                               : Texts.tr("expiry", Texts.revision)
        value: !root.card ? "" : root.card.showData ? root.card.dataText
               : root.card.expiryDate !== "" ? root.card.expiryDate : Texts.tr("not_applicable", Texts.revision)
        valueSuffix: root.card && !root.card.showData ? root.card.expiryTime : ""
        alarm: !!root.card && (root.card.showData ? root.card.dataExhausted : root.card.expired)
        onClicked: if (root.card) root.card.flip()
    }

    CardButton {
        objectName: "pointsButton"
        iconCode: 0xE8D0
        label: Texts.tr("my_point", Texts.revision)
        value: root.card ? String(root.card.points) : "0"
        enabled: !!root.card && root.card.pointsOpen
        onClicked: if (root.card) root.card.openPoints()
    }
}
