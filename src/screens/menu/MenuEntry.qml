import QtQuick
import QtQuick.Templates as T
import Velmorix

// One entry of the side menu: its glyph and its title, in the item's colour and sizes. Enter and
// Space press it like a click; a disabled entry is dimmed and takes no focus.
T.AbstractButton {
    id: entry

    property int codePoint: 0
    property bool iconFollowsDirection: false
    property string title: ""
    property color tint: Theme.pageAccentColor
    property real iconSize: 24
    property real titleSize: 20
    property real entryPadding: 6

    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : 0.38
    implicitWidth: 200
    implicitHeight: Math.max(icon.implicitHeight, label.implicitHeight) + 2 * entryPadding
    Accessible.role: Accessible.MenuItem
    Accessible.name: title
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        color: Theme.focusColor
        visible: entry.down || entry.hovered
    }

    contentItem: Row {
        spacing: 16
        leftPadding: 16
        rightPadding: 16
        MaterialIcon {
            id: icon
            anchors.verticalCenter: parent.verticalCenter
            visible: entry.codePoint > 0
            codePoint: entry.codePoint
            followsDirection: entry.iconFollowsDirection
            size: entry.iconSize
            color: entry.tint
        }
        Text {
            id: label
            anchors.verticalCenter: parent.verticalCenter
            width: entry.width - icon.width - 48
            text: entry.title
            color: entry.tint
            font.pixelSize: Math.max(1, entry.titleSize)
            elide: Text.ElideRight
        }
    }
}
