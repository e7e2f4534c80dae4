import QtQuick
import QtQuick.Templates as T
import Velmorix

// A button that is an icon alone (the app bar's actions, a field's eye): the icon sits on what is
// behind it, and is coloured to read on that; a light wash shows under the pointer and while
// pressed. Made from the template, without loading the style with every page; the icon font is
// read once the button shows.
T.ToolButton {
    id: control

    property int codePoint: 0
    property color iconColor: Theme.pageAccentColor
    property real iconSize: 24
    property bool iconFollowsDirection: false

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding)
    implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                             implicitContentHeight + topPadding + bottomPadding)
    padding: 8
    // Return and Enter press it as Space does.
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Loader {
        active: control.visible
        sourceComponent: MaterialIcon {
            codePoint: control.codePoint
            color: control.iconColor
            size: control.iconSize
            followsDirection: control.iconFollowsDirection
        }
    }

    background: Rectangle {
        implicitWidth: 40
        implicitHeight: 40
        radius: width / 2
        color: Theme.focusColor
        visible: control.down || control.hovered
    }
}
