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

    // The interstitials' layer, loaded with the first one: the controls it uses are not read
    // for the first frame.
    Loader {
        id: adOverlayLoader
        anchors.fill: parent
        active: false
        source: "AdOverlayLayer.qml"
        onLoaded: item.pageArea = routerView
    }

    Connections {
        target: Adverts
        function onInterstitialsChanged() { if (Adverts.openInterstitialCount > 0) adOverlayLoader.active = true; }
    }

    FocusRing {
        pageArea: routerView
    }

    Component.onCompleted: AppRootState.initialize(Window.window)
}
