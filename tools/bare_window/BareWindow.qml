import QtQuick

Window {
    width: 420
    height: 720
    visible: true
}
