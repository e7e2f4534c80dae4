import QtQuick

Rectangle {
    width: 420
    height: 720
    color: "#ffffff"

    Image {
        anchors.centerIn: parent
        source: "icon.png"
    }
}
