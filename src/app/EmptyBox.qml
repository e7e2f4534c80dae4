import QtQuick

// An empty box of no size: the placeholder of images that are not there.
Item {
    implicitWidth: 0
    implicitHeight: 0
}
