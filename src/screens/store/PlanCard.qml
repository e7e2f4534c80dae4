import QtQuick
import QtQuick.Layouts
import Velmorix

// One plan as a card: every text comes ready from the store page's state (planCardMap); an
// empty text is not shown. A click, Return or Space selects the plan.
Rectangle {
    id: card

    // A card map of the store page's state; the default shows an empty card.
    property var plan: ({ id: "", vip: false, selected: false, title: "", priceText: "", listPriceText: "",
                          discountText: "", unitPriceText: "", durationText: "", displayDaysText: "",
                          bonusText: "", devicesText: "", dataText: "", badgeText: "" })
    signal chosen()

    readonly property color accent: plan.vip ? Theme.vipColor : Theme.storeAccentColor

    objectName: "planCard_" + plan.id
    implicitHeight: column.implicitHeight + 24
    radius: Theme.planCardRadius
    color: plan.selected ? Theme.selectedPlanCardColor : Theme.planCardColor
    border.width: plan.selected ? Theme.selectedPlanBorderWidth : 1
    border.color: plan.selected ? accent : Theme.outlineColor
    clip: true
    activeFocusOnTab: true
    Accessible.role: Accessible.RadioButton
    Accessible.name: plan.title + " " + plan.priceText
    Accessible.checked: plan.selected
    Keys.onReturnPressed: chosen()
    Keys.onEnterPressed: chosen()
    Keys.onSpacePressed: chosen()

    ColumnLayout {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 4

        RowLayout {
            Layout.fillWidth: true
            Layout.rightMargin: card.plan.badgeText.length > 0 ? badgeLabel.implicitWidth + 20 : 0
            spacing: 8
            MaterialIcon {
                codePoint: card.plan.vip ? 0xF006E : 0xF27D
                size: 28
                color: card.accent
            }
            Text {
                Layout.fillWidth: true
                text: card.plan.title
                font.pixelSize: 16
                font.bold: true
                color: card.accent
                wrapMode: Text.Wrap
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                objectName: "planPrice"
                text: card.plan.priceText
                font.pixelSize: 18
                font.bold: true
                color: card.accent
            }
            Text {
                visible: card.plan.listPriceText.length > 0
                text: card.plan.listPriceText
                font.pixelSize: 14
                font.strikeout: true
                color: Theme.secondaryTextColor
            }
            Text {
                Layout.fillWidth: true
                visible: card.plan.discountText.length > 0
                text: card.plan.discountText
                font.pixelSize: 14
                font.bold: true
                color: Theme.dangerColor
                wrapMode: Text.Wrap
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.outlineColor
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                text: card.plan.durationText
                font.pixelSize: 16
                font.bold: true
                color: Theme.onSurfaceColor
            }
            Text {
                visible: card.plan.displayDaysText.length > 0
                text: card.plan.displayDaysText
                font.pixelSize: 12
                font.strikeout: true
                color: Theme.secondaryTextColor
            }
            Text {
                Layout.fillWidth: true
                visible: card.plan.bonusText.length > 0
                text: card.plan.bonusText
                font.pixelSize: 12
                color: Theme.secondaryTextColor
                wrapMode: Text.Wrap
            }
        }

        Text {
            Layout.fillWidth: true
            visible: card.plan.unitPriceText.length > 0
            text: card.plan.unitPriceText
            font.pixelSize: 12
            color: Theme.onSurfaceColor
            wrapMode: Text.Wrap
        }

        Text {
            Layout.fillWidth: true
            text: card.plan.devicesText + " \u00B7 " + card.plan.dataText
            font.pixelSize: 12
            color: Theme.onSurfaceColor
            wrapMode: Text.Wrap
        }
    }

    // The tag in the top right corner, as wide as its text: a rotated ribbon loses the ends of
    // longer words to the card's edge.
    Rectangle {
        objectName: "planCardBadge"
        visible: card.plan.badgeText.length > 0
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 8
        width: badgeLabel.implicitWidth + 12
        height: badgeLabel.implicitHeight + 6
        radius: height / 2
        color: Theme.dangerColor
        Text {
            id: badgeLabel
            anchors.centerIn: parent
            text: card.plan.badgeText
            font.pixelSize: 11
            font.bold: true
            color: Theme.surfaceColor
        }
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: card.chosen()
    }
}
