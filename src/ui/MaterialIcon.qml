import QtQuick
import Velmorix

// A glyph of the Material icon font, named by its design code point.
Text {
    property int codePoint: 0
    property real size: 24

    text: Theme.icon(codePoint)
    font.family: Theme.iconFontFamily
    font.pixelSize: size
    color: Theme.pageAccentColor
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
