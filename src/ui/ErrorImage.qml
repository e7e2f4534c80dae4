import QtQuick
import Velmorix

// The head of error popups: the dark look's theme error image (the red ring while it is missing);
// the light look always draws the red ring with a cross.
Item {
    id: root

    readonly property string imageTemplate: Theme.errorImageTemplate

    implicitWidth: loader.item ? loader.item.implicitWidth : 0
    implicitHeight: loader.item ? loader.item.implicitHeight : 0

    Loader {
        id: loader
        anchors.centerIn: parent
        sourceComponent: root.imageTemplate === "" ? ring : themed
    }

    Component {
        id: themed
        FutureAssetImage {
            assetTemplate: root.imageTemplate
            placeholder: ring
        }
    }

    Component {
        id: ring
        Item {
            implicitWidth: 60
            implicitHeight: 60

            Rectangle {
                anchors.fill: parent
                anchors.margins: 5
                radius: width / 2
                color: "transparent"
                border.width: 3
                border.color: Theme.popupErrorColor

                MaterialIcon {
                    anchors.centerIn: parent
                    codePoint: 0xE16A
                    size: 44
                    color: Theme.popupErrorColor
                }
            }
        }
    }
}
