import QtQuick
import QtQuick.Layouts
import Velmorix

// One bulleted line whose text is also its link (an address or an in-app route).
RowLayout {
    id: bullet

    property string text: ""
    property color color: "black"

    spacing: 0
    activeFocusOnTab: true
    Accessible.role: Accessible.Link
    Accessible.name: text
    Keys.onReturnPressed: WebContent.openLinkOrRoute(bullet.text)
    Keys.onEnterPressed: WebContent.openLinkOrRoute(bullet.text)
    Keys.onSpacePressed: WebContent.openLinkOrRoute(bullet.text)

    Text {
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 5
        Layout.bottomMargin: 5
        text: "\u2022 "
        color: bullet.color
    }
    Text {
        Layout.fillWidth: true
        Layout.alignment: Qt.AlignTop
        Layout.topMargin: 5
        Layout.bottomMargin: 5
        text: bullet.text
        color: bullet.color
        font.underline: true
        wrapMode: Text.WrapAnywhere

        TapHandler { onTapped: WebContent.openLinkOrRoute(bullet.text) }
        HoverHandler { cursorShape: Qt.PointingHandCursor }
    }
}
