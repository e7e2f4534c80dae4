import QtQuick
import QtQuick.Controls
import Velmorix

// One dialog of DialogHost as a modal popup; made by DialogLayer with its entry. Without one it
// stays closed. It holds the focus while open: keys go to its controls, never to the page behind;
// Escape and the Back key close it unless it blocks going back.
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
    focus: true
    closePolicy: entry && entry.barrierDismissible ? Popup.CloseOnPressOutside : Popup.NoAutoClose
    visible: !!entry && !!owner

    contentItem: Loader {
        id: loader
        focus: true
        Keys.onEscapePressed: DialogHost.back(popup.entry.handle)
        Keys.onBackPressed: DialogHost.back(popup.entry.handle)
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

    // Closed by a tap outside: no value.
    onClosed: {
        if (entry && !finishedByHost && DialogHost.isOpen(entry.handle))
            DialogHost.close(entry.handle);
    }
}
