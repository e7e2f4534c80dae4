import QtQuick
import QtQuick.Controls
import Velmorix

// One dialog of DialogHost as a modal popup; made by DialogLayer with its entry. Without one it
// stays closed.
Popup {
    id: popup

    property var entry
    // The layer that made it: names the view of each kind of dialog.
    property Item owner
    property bool finishedByHost: false

    parent: Overlay.overlay
    // Popups take no font from the items they sit in.
    font.family: Theme.fontFamily
    anchors.centerIn: parent
    modal: true
    dim: true
    padding: 0
    background: null
    closePolicy: !entry ? Popup.NoAutoClose
                        : (entry.barrierDismissible ? Popup.CloseOnPressOutside : Popup.NoAutoClose)
                          | (entry.blocksBack ? Popup.NoAutoClose : Popup.CloseOnEscape)
    visible: !!entry && !!owner

    contentItem: Loader {
        id: loader
        Component.onCompleted: {
            if (!popup.entry || !popup.owner)
                return;
            const props = Object.assign({}, popup.entry.options);
            props.handle = popup.entry.handle;
            if (props.textAlign === null)
                props.textAlign = Text.AlignLeft;
            setSource(popup.owner.viewUrl(popup.entry.view), props);
        }
    }

    // Closed by a tap outside or by Escape: no value.
    onClosed: {
        if (entry && !finishedByHost && DialogHost.isOpen(entry.handle))
            DialogHost.close(entry.handle);
    }
}
