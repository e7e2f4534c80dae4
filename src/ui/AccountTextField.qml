import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// The look every field of the account forms shares: white, one height for all, a hairline
// border that takes the accent colour with the focus, and a hint that reads on the white.
TextField {
    id: field

    // The grey of a field that cannot be edited.
    property bool dimmed: false

    selectByMouse: true
    // The hint names the field for a screen reader.
    Accessible.name: placeholderText
    color: Theme.onSurfaceColor
    placeholderTextColor: Theme.placeholderColor
    verticalAlignment: TextInput.AlignVCenter
    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 44
        color: field.dimmed ? Theme.fieldDisabledColor : Theme.surfaceColor
        radius: 4
        border.color: field.activeFocus ? Theme.accentColor : Theme.outlineColor
    }
}
