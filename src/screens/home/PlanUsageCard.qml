import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// The plan usage card of the home page: the time or the data left; a press shows the other.
// All logic is in PlanUsageCardState.
Button {
    id: control

    required property PlanUsageCardState card

    readonly property var look: Theme.buttonLook("outlinedPill", control.visualFocus, false)
    readonly property bool showsData: card.showData
    readonly property bool out: showsData ? card.dataOut : card.timeOut
    readonly property string label: Texts.tr(showsData ? "data_left" : "time_left", Texts.revision)
    readonly property string value: showsData ? card.dataText : card.timeText
    // Red that reads on the button's face, dark or light.
    readonly property color outColor: Qt.colorEqual(look.foreground, Theme.onSurfaceColor) ? Theme.errorOnLightColor : Theme.errorOnDarkColor

    objectName: "planUsageCard"
    implicitHeight: Math.max(look.minimumHeight, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 10
    rightPadding: 10
    topPadding: 5
    bottomPadding: 5
    focusPolicy: Qt.StrongFocus
    Accessible.name: label + " " + value
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    onClicked: card.toggleShown()

    contentItem: Row {
        spacing: 6

        MaterialIcon {
            anchors.verticalCenter: parent.verticalCenter
            codePoint: control.showsData ? Theme.dataIcon : Theme.timeIcon
            size: 22
            color: control.look.foreground
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, control.availableWidth - 28)

            Text {
                objectName: "usageLabel"
                width: parent.width
                text: control.label
                font.pixelSize: 11
                color: control.look.foreground
                elide: Text.ElideRight
            }
            Text {
                objectName: "usageValue"
                width: parent.width
                text: control.value
                font.pixelSize: 13
                font.bold: true
                color: control.out ? control.outColor : control.look.foreground
                // A long plan's days ("1474+ day(s)") shrink to the card rather than lose digits.
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 9
                elide: Text.ElideRight
            }
        }
    }

    background: Rectangle {
        implicitHeight: control.look.minimumHeight
        color: control.look.background
        radius: control.look.stadium ? height / 2 : control.look.radius
        border.width: control.look.borderWidth
        border.color: control.look.borderColor
    }
}
