import QtQuick
import Velmorix

// A vertical scroll view with an arrow at an edge while content is hidden beyond it.
Item {
    id: root

    default property alias content: column.data
    property real padding: 0
    property real leftPadding: padding
    property real rightPadding: padding
    property real topPadding: padding
    property real bottomPadding: padding
    property real spacing: 0
    property bool atTop: true
    property bool atBottom: true
    readonly property alias flickable: flick

    implicitWidth: column.implicitWidth + leftPadding + rightPadding
    implicitHeight: column.implicitHeight + topPadding + bottomPadding

    function updateFlags() {
        const smallest = flick.originY;
        const largest = flick.originY + Math.max(0, flick.contentHeight - flick.height);
        const top = flick.contentY <= smallest;
        const bottom = flick.contentY >= largest;
        if (top !== atTop)
            atTop = top;
        if (bottom !== atBottom)
            atBottom = bottom;
    }

    Flickable {
        id: flick
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: column.implicitHeight + root.topPadding + root.bottomPadding
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick

        onContentYChanged: root.updateFlags()
        onContentHeightChanged: root.updateFlags()
        onHeightChanged: root.updateFlags()

        Column {
            id: column
            x: root.leftPadding
            y: root.topPadding
            width: flick.width - root.leftPadding - root.rightPadding
            spacing: root.spacing
        }
    }

    MaterialIcon {
        objectName: "scrollHintUp"
        anchors.top: parent.top
        anchors.horizontalCenter: parent.horizontalCenter
        visible: !root.atTop
        codePoint: 0xF0532
    }

    MaterialIcon {
        objectName: "scrollHintDown"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        visible: !root.atBottom
        codePoint: 0xF052F
    }

    Component.onCompleted: updateFlags()
}
