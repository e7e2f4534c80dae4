import QtQuick
import Velmorix

// The way back of a pushed page, in its bar: takes the page off the router's stack.
IconButton {
    objectName: "backButton"
    codePoint: 0xE092
    Accessible.name: Texts.tr("back", Texts.revision)
    onClicked: Router.pop()
}
