import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// The daily check-in button of the home screen: the brand's fill until the user has checked in,
// a muted fill for the 24 hours after. It is always enabled. All logic is in CheckInViewState.
Button {
    id: root

    // Made by the home page's state; the view owns it.
    property CheckInViewState checkIn: null
    readonly property bool checkedIn: checkIn !== null && checkIn.checkedIn
    readonly property color fill: checkedIn ? Theme.checkedInColor : Theme.accentColor
    readonly property color ink: checkedIn ? Theme.onCheckedInColor : Theme.onAccentColor

    objectName: "checkInButton"
    height: 42
    leftPadding: 8
    rightPadding: 8
    focusPolicy: Qt.StrongFocus
    text: Texts.tr("check_in", Texts.revision)
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    onClicked: if (checkIn) checkIn.press()

    Component.onCompleted: if (checkIn) checkIn.start()
    Component.onDestruction: if (checkIn) checkIn.dispose()

    contentItem: Item {
        implicitHeight: label.implicitHeight

        Row {
            anchors.centerIn: parent
            width: Math.min(implicitWidth, parent.width)
            spacing: 4

            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                codePoint: root.checkedIn ? 0xE159 : 0xE836
                size: 20
                color: root.ink
            }
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, 100, root.availableWidth - 24)
                text: root.text
                font.pixelSize: 13
                font.bold: true
                font.underline: root.visualFocus
                color: root.ink
                elide: Text.ElideRight
            }
        }
    }

    background: Rectangle {
        radius: Math.min(height / 2, Theme.checkInRadius)
        color: root.fill
        border.width: root.visualFocus ? 2 : 0
        border.color: root.ink
    }
}
