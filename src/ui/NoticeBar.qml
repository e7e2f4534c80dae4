import QtQuick
import Velmorix

// A one-line bar of a configured notice, scrolling; a press, Return or Space activates it.
Rectangle {
    id: bar

    property string text: ""
    signal activated()

    implicitHeight: 34
    color: Theme.cardColor
    clip: true
    activeFocusOnTab: visible
    Accessible.role: Accessible.Link
    Accessible.name: text
    Keys.onReturnPressed: activated()
    Keys.onEnterPressed: activated()
    Keys.onSpacePressed: activated()

    NoticeMarquee {
        anchors.fill: parent
        text: bar.text
        color: Theme.textColor
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: bar.activated()
    }
}
