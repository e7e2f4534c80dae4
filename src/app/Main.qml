import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    width: 420
    height: 720
    minimumWidth: 420
    maximumWidth: 420
    minimumHeight: 720
    maximumHeight: 720
    visible: true
    title: "Velmorix"
}
