import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// A raised button in one of the brand's button styles.
Button {
    id: control

    property string styleName: "elevated"
    property real labelSize: 20
    property bool fullWidth: false
    readonly property var look: Theme.buttonLook(styleName, control.visualFocus, !control.enabled)

    implicitHeight: Math.max(look.minimumHeight, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: 20
    rightPadding: 20
    topPadding: Math.max(look.paddingTop, 6)
    bottomPadding: Math.max(look.paddingBottom, 6)
    focusPolicy: Qt.TabFocus
    Accessible.name: text
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    // A label longer than the button wraps onto more lines, and the button grows to hold them.
    contentItem: Text {
        text: control.text
        font.bold: true
        font.pixelSize: control.labelSize
        color: control.look.foreground
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
    }

    background: Rectangle {
        implicitHeight: control.look.minimumHeight
        color: control.look.background
        radius: control.look.stadium ? height / 2 : control.look.radius
        border.width: control.look.borderWidth
        border.color: control.look.borderColor

        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: control.look.overlay
            visible: control.pressed
        }
    }
}
