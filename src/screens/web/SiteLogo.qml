import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// A site's logo from the image store: a spinner while it is fetched, nothing when it failed.
Item {
    id: logo

    property string url: ""
    readonly property string source: WebContent.imageSource(url, WebContent.revision)

    Image {
        anchors.fill: parent
        source: logo.source
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        visible: logo.source !== ""
    }
    BusyIndicator {
        anchors.centerIn: parent
        width: Math.min(parent.width, parent.height, 32)
        height: width
        running: visible
        visible: logo.source === "" && WebContent.imageLoading(logo.url, WebContent.revision)
    }
}
