import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// The open interstitials of Adverts, each as a modal popup over every page: full screen on black,
// a dialog over a dimmed screen, or a floating dialog. Nothing behind takes keys or clicks.
Item {
    id: layer

    Repeater {
        model: Adverts.interstitials

        delegate: Popup {
            id: popup

            required property var modelData
            readonly property AdViewState ad: modelData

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
                color: popup.ad.displayMode === AdViewState.FullScreen ? "black"
                     : popup.ad.displayMode === AdViewState.Dimmed ? "#8A000000" : "transparent"
            }

            contentItem: FocusScope {
                focus: true
                Keys.onEscapePressed: event => { event.accepted = true; content.closeAdvert(); }

                AdView {
                    id: content
                    focus: true
                    advert: popup.ad
                    readonly property bool full: popup.ad.displayMode === AdViewState.FullScreen
                    readonly property real room: parent.width - (full ? 0 : 80)
                    readonly property real roomHeight: parent.height - (full ? 0 : 48)
                    anchors.centerIn: parent
                    width: full ? parent.width : Math.min(room, Math.max(implicitWidth, room))
                    height: full ? parent.height : Math.min(roomHeight, implicitHeight)
                }
            }
        }
    }
}
