import QtQuick
import Velmorix

// Remote HTML in the app's own style: no scripts, pictures only from the image store, tapped
// links opened as web or mail links. Set a width; the height follows the content.
Text {
    id: view

    property string html: ""
    // Selector -> CSS declarations, each replacing the base rule of that selector whole.
    property var styleOverrides: ({})

    textFormat: Text.RichText
    wrapMode: Text.Wrap
    color: "black"
    text: WebContent.render(html, styleOverrides, Math.floor(width), WebContent.revision)
    onLinkActivated: (link) => WebContent.openLink(link)

    HoverHandler {
        cursorShape: view.hoveredLink !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor
    }
}
