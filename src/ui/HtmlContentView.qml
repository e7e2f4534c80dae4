import QtQuick
import Velmorix

// Remote HTML in the app's own style: no scripts, pictures only from the image store, tapped
// links opened as web or mail links. Set a width; the height follows the content.
// The paddings move the whole text: the toolkit draws a rich text's boxes (borders and
// backgrounds of tables, the alert boxes) without its own padding, away from their text.
Item {
    id: root

    property string html: ""
    // Selector -> CSS declarations, each replacing the base rule of that selector whole.
    property var styleOverrides: ({})
    property alias color: view.color
    // The rich text as rendered.
    readonly property alias text: view.text
    property real topPadding: 0
    property real bottomPadding: 0
    property real leftPadding: 0
    property real rightPadding: 0

    implicitWidth: view.implicitWidth + leftPadding + rightPadding
    implicitHeight: view.implicitHeight + topPadding + bottomPadding

    Text {
        id: view
        objectName: root.objectName.length > 0 ? root.objectName + "Text" : ""
        x: root.leftPadding
        y: root.topPadding
        width: Math.max(0, root.width - root.leftPadding - root.rightPadding)
        textFormat: Text.RichText
        wrapMode: Text.Wrap
        color: Theme.onSurfaceColor
        text: WebContent.render(root.html, root.styleOverrides, Math.floor(width), WebContent.revision)
        onLinkActivated: (link) => WebContent.openLink(link)

        HoverHandler {
            cursorShape: view.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
        }
    }
}
