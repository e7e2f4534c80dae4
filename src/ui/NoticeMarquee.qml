import QtQuick
import Velmorix

// A one-line text that scrolls from right to left without end: 50 pixels a second, 100 pixels of
// blank between rounds, starting at once from the leading edge, with no pause between rounds.
Item {
    id: marquee

    property string text: ""
    property color color: Theme.textColor
    property real pixelSize: 14
    readonly property real gap: 100
    readonly property real pixelsPerSecond: 50
    // One round: the text and the blank after it.
    readonly property real roundWidth: first.implicitWidth + gap

    implicitHeight: first.implicitHeight
    clip: true

    Row {
        id: strip
        objectName: "marqueeStrip"
        anchors.verticalCenter: parent.verticalCenter
        spacing: marquee.gap
        LayoutMirroring.enabled: false

        Text {
            id: first
            text: marquee.text
            color: marquee.color
            font.pixelSize: marquee.pixelSize
            textFormat: Text.PlainText
            maximumLineCount: 1
        }
        // The next round, already coming in while the first leaves.
        Text {
            text: marquee.text
            color: marquee.color
            font.pixelSize: marquee.pixelSize
            textFormat: Text.PlainText
            maximumLineCount: 1
            Accessible.ignored: true
        }

        NumberAnimation on x {
            running: marquee.visible && marquee.width > 0 && first.implicitWidth > 0
            loops: Animation.Infinite
            from: 0
            to: -marquee.roundWidth
            duration: marquee.roundWidth / marquee.pixelsPerSecond * 1000
        }
    }
}
