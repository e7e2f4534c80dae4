import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// The open interstitials of Adverts, each as a modal popup over every page: full screen on black,
// a dialog over a dimmed screen, or a floating dialog. Nothing behind takes keys or clicks;
// Escape closes the interstitial once it may be closed.
Item {
    id: layer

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
                    color: holder.ad.displayMode === AdViewState.FullScreen ? "black"
                         : holder.ad.displayMode === AdViewState.Dimmed ? "#8A000000" : "transparent"
                }

                contentItem: FocusScope {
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
