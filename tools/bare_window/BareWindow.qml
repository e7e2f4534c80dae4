import QtQuick
import QtQuick.Controls.Basic

ApplicationWindow {
    width: 420
    height: 720
    visible: true
}
