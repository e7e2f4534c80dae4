import QtQuick
import QtQuick.Controls
import Velmorix

// The open interstitials of Adverts, each as a modal popup over every page: full screen on black,
// a dialog over a dimmed screen, or a floating dialog. Nothing behind takes keys or clicks;
// Escape closes the interstitial once it may be closed. The item that had the focus before the
// first one opened has it again once the last one has closed (or the page area does).
Item {
    id: layer

    // Where the focus goes back to when the item that had it is gone.
    property Item pageArea: null
    property Item pageFocus: null

    Connections {
        target: Adverts
        function onInterstitialsChanged() {
            if (Adverts.openInterstitialCount > 0) {
                layer.notePageFocus();
                return;
            }
            // Once the last popup has gone.
            Qt.callLater(layer.returnFocus);
        }
    }

    // Loaded with the first interstitial: the focus it took is given back to the page area.
    Component.onCompleted: {
        if (Adverts.openInterstitialCount > 0)
            layer.notePageFocus();
    }

    // Whether the item is an interstitial's own: its popup may have taken the focus before the
    // layer hears of it.
    function inAdvert(item) {
        for (let at = item; at; at = at.parent) {
            if (at.objectName === "adOverlayContent")
                return true;
        }
        return false;
    }

    function notePageFocus() {
        const item = layer.Window.activeFocusItem;
        if (!layer.pageFocus && item && !layer.inAdvert(item))
            layer.pageFocus = item;
    }

    function returnFocus() {
        if (Adverts.openInterstitialCount > 0)
            return;
        const item = layer.pageFocus;
        layer.pageFocus = null;
        // The window's own root is no place to return to: a dialog that closed just before left
        // the focus there, and the page would never have it again.
        if (item && item !== layer.Window.contentItem && item.visible && item.enabled)
            item.forceActiveFocus();
        else if (layer.pageArea)
            layer.pageArea.forceActiveFocus();
    }

    Repeater {
        model: Adverts.interstitials

        delegate: Item {
            id: holder

            required property var modelData
            readonly property AdViewState ad: modelData

            Popup {
                id: popup

                objectName: "adOverlay"
                parent: Overlay.overlay
                x: 0
                y: 0
                width: parent ? parent.width : 0
                height: parent ? parent.height : 0
                modal: true
                dim: false
                padding: 0
                closePolicy: Popup.NoAutoClose
                visible: true
                focus: true
                background: Rectangle {
                    color: holder.ad.displayMode === AdViewState.FullScreen ? Theme.advertBackdropColor
                         : holder.ad.displayMode === AdViewState.Dimmed ? Theme.advertDimColor : "transparent"
                }

                contentItem: FocusScope {
                    objectName: "adOverlayContent"
                    focus: true
                    Keys.onEscapePressed: event => { event.accepted = true; content.closeAdvert(); }
                    Keys.onBackPressed: event => { event.accepted = true; content.closeAdvert(); }

                    AdView {
                        id: content

                        readonly property bool full: holder.ad.displayMode === AdViewState.FullScreen

                        focus: true
                        advert: holder.ad
                        anchors.centerIn: parent
                        width: full ? parent.width : parent.width - 80
                        height: full ? parent.height : Math.min(parent.height - 48, implicitHeight)
                    }
                }
            }
        }
    }
}
