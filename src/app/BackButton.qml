import QtQuick
import QtQuick.Templates as T
import Velmorix

// The way back of a pushed page, in its bar: takes the page off the router's stack. Built from
// the templates, like the host warnings, so that a page's bar loads no style.
T.ToolButton {
    id: control

    objectName: "backButton"
    implicitWidth: 40
    implicitHeight: 40
    padding: 8
    Accessible.name: Texts.tr("back", Texts.revision)
    contentItem: MaterialIcon {
        codePoint: 0xE092
        color: Theme.accentColor
    }
    background: Rectangle {
        radius: width / 2
        color: Theme.iconButtonOverlay
        visible: control.hovered || control.down
    }
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    onClicked: Router.pop()
}
