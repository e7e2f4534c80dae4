import QtQuick
import Velmorix

// An asset image that waits for its path: empty while resolving, the placeholder (or nothing)
// when no image exists, else the image scaled to fit.
Item {
    id: root

    property string assetTemplate: ""
    property Component placeholder: null
    readonly property string resolved: Theme.futureAsset(assetTemplate, Theme.aliasRevision)
    readonly property bool found: resolved !== "" && resolved !== "none"

    implicitWidth: found ? image.implicitWidth : fallback.item ? fallback.item.implicitWidth : 0
    implicitHeight: found ? image.implicitHeight : fallback.item ? fallback.item.implicitHeight : 0

    Image {
        id: image
        anchors.fill: parent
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
