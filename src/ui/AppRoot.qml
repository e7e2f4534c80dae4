import QtQuick
import Velmorix

// The root view: the flavour's page background, the router's page stack, the dialogs and the
// keyboard focus ring.
Item {
    id: root

    Rectangle {
        anchors.fill: parent
        color: Theme.pageBackgroundColor
    }

    Image {
        objectName: "rootBackgroundImage"
        anchors.fill: parent
        visible: String(source) !== ""
        source: Theme.imageSource(Theme.pageBackgroundImage)
        fillMode: Image.PreserveAspectCrop
    }

    RouterView {
        id: routerView
        objectName: "pageStack"
        anchors.fill: parent
        focus: true
    }

    // Made with the first message, not with the first frame (it reads the fonts).
    Loader {
        id: snackBarLoader
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        active: false
        source: "SnackBarView.qml"
    }

    Connections {
        target: SnackBar
        function onChanged() { if (SnackBar.shown) snackBarLoader.active = true; }
    }

    DialogLayer {
        anchors.fill: parent
        pageArea: routerView
    }

    AdOverlayLayer {
        anchors.fill: parent
        pageArea: routerView
    }

    FocusRing {
        pageArea: routerView
    }

    Component.onCompleted: AppRootState.initialize(Window.window)
}
