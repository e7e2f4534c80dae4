import QtQuick
import Velmorix

// The head of error popups: the brand's error image, or a red ring with a cross.
Item {
    id: root

    readonly property string imageSource: Theme.errorImageFor(Theme.aliasRevision)

    implicitWidth: imageSource !== "" ? image.implicitWidth : 60
    implicitHeight: imageSource !== "" ? image.implicitHeight : 60

    Image {
        id: image
        anchors.centerIn: parent
        visible: root.imageSource !== ""
        source: root.imageSource
        fillMode: Image.PreserveAspectFit
    }

    Item {
        anchors.fill: parent
        visible: root.imageSource === ""

        Rectangle {
            anchors.fill: parent
            anchors.margins: 5
            radius: width / 2
            color: "transparent"
            border.width: 3
            border.color: "#F44336"

            MaterialIcon {
                anchors.centerIn: parent
                codePoint: 0xE16A
                size: 44
                color: "#F44336"
            }
        }
    }
}
