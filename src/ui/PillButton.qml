import QtQuick
import Velmorix

// The large rounded button of the sign-in and account pages. busyProgress follows the page's
// busy animation (0..1): over its first 15 % the pill shrinks from 400 to 50 px and shows a spinner.
// The width is the implicit one, so a layout that caps it (a page narrower than 400 px) keeps
// capping it through every busy cycle.
Item {
    id: root

    property string label: ""
    property real busyProgress: 0
    property real fontSize: 20
    property color labelColor: Theme.onAccentColor
    // {"color", "borderColor", "borderWidth", "radius"} replaces the default decoration.
    property var decoration: null

    signal clicked()

    readonly property real animatedWidth: 400 - 350 * Math.max(0, Math.min(1, busyProgress / 0.15))
    readonly property bool showsLabel: width > 75
    readonly property bool focused: activeFocus
    // The corners, for the focus ring.
    readonly property real radius: box.radius

    implicitWidth: animatedWidth
    implicitHeight: 50
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: root.clicked()

    Keys.onReturnPressed: root.clicked()
    Keys.onEnterPressed: root.clicked()
    Keys.onSpacePressed: root.clicked()

    Rectangle {
        id: box
        anchors.fill: parent
        radius: root.decoration && root.decoration.radius !== undefined ? root.decoration.radius
                : Math.min(height / 2, Theme.pillRadius)
        color: root.decoration ? root.decoration.color
               : root.focused ? Theme.surfaceColor : Theme.accentColor
        border.width: root.decoration ? (root.decoration.borderWidth || 0)
                      : root.focused ? 1.7 : Theme.pillBorderWidth
        border.color: root.decoration ? (root.decoration.borderColor || "transparent")
                      : root.focused ? Theme.accentColor : Theme.brandBorderColor
        clip: true

        Rectangle {
            anchors.fill: parent
            radius: Math.min(70, parent.radius)
            color: Qt.rgba(Theme.accentColor.r, Theme.accentColor.g, Theme.accentColor.b, 0.1)
            visible: mouse.containsMouse
        }
    }

    Text {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        visible: root.showsLabel
        text: root.label
        font.bold: true
        font.pixelSize: root.fontSize
        color: root.focused ? Theme.onSurfaceColor : root.labelColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideNone
        clip: true
        maximumLineCount: 1
    }

    Spinner {
        anchors.centerIn: parent
        width: 30
        height: 30
        visible: !root.showsLabel
        strokeWidth: 1
        color: root.focused ? Theme.accentColor : root.labelColor
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.clicked()
    }
}
