import QtQuick
import Velmorix

// An asset image that waits for its path: empty while resolving, the placeholder (or nothing)
// when no image exists, else the image scaled to fit.
Item {
    id: root

    property string assetTemplate: ""
    property Component placeholder: null
    // Centre the drawn part of the image rather than its file's box: a logo file with more empty
    // room on one side still sits in the middle as the user sees it.
    property bool centresInk: false
    readonly property string resolved: Theme.futureAsset(assetTemplate, Theme.aliasRevision)
    readonly property bool found: resolved !== "" && resolved !== "none"

    implicitWidth: found ? image.implicitWidth : fallback.item ? fallback.item.implicitWidth : 0
    implicitHeight: found ? image.implicitHeight : fallback.item ? fallback.item.implicitHeight : 0

    Image {
        id: image
        readonly property rect ink: root.centresInk && root.found ? Theme.visibleBounds(root.resolved)
                                                                  : Qt.rect(0, 0, 1, 1)
        x: (0.5 - ink.x - ink.width / 2) * paintedWidth
        width: parent.width
        height: parent.height
        visible: root.found
        source: root.found ? Theme.imageSource(root.resolved) : ""
        fillMode: Image.PreserveAspectFit
    }

    Loader {
        id: fallback
        anchors.fill: parent
        active: root.resolved === "none" && root.placeholder !== null
        sourceComponent: root.placeholder
    }
}
