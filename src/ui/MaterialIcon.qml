import QtQuick
import Velmorix

// A glyph of the Material icon font, named by its design code point.
Text {
    property int codePoint: 0
    property real size: 24
    // A glyph that follows the text direction turns round in right-to-left layouts.
    property bool followsDirection: false

    text: Theme.icon(codePoint)
    font.family: Theme.iconFontFamily
    font.pixelSize: size
    color: Theme.pageAccentColor
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    transform: Scale {
        origin.x: width / 2
        xScale: followsDirection && Qt.application.layoutDirection === Qt.RightToLeft ? -1 : 1
    }
}
