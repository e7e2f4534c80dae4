import QtQuick
import QtQuick.Controls
import Velmorix

// Shows the dialogs of DialogHost as modal popups above the page stack, one per handle.
Item {
    id: dialogLayer

    property var popups: ({})

    function viewUrl(view) {
        // A page's own dialog view names its file.
        if (view.startsWith("qrc:/"))
            return view;
        if (view === "ConfirmDialog")
            return "ConfirmDialog.qml";
        return view === "UpdateDialog" ? "UpdateDialog.qml" : "AppPopup.qml";
    }

    function sync() {
        const open = DialogHost.dialogs;
        const seen = {};
        for (let i = 0; i < open.length; ++i) {
            const d = open[i];
            seen[d.handle] = true;
            if (!popups[d.handle])
                popups[d.handle] = popupComponent.createObject(dialogLayer, { entry: d });
        }
        for (const key in popups) {
            if (!seen[key]) {
                const p = popups[key];
                delete popups[key];
                p.finishedByHost = true;
                p.close();
                p.destroy();
            }
        }
    }

    Connections {
        target: DialogHost
        function onDialogsChanged() { dialogLayer.sync(); }
    }

    Component.onCompleted: sync()

    Component {
        id: popupComponent

        Popup {
            id: popup

            property var entry
            property bool finishedByHost: false

            parent: Overlay.overlay
            anchors.centerIn: parent
            modal: true
            dim: true
            padding: 0
            background: null
            closePolicy: (entry.barrierDismissible ? Popup.CloseOnPressOutside : Popup.NoAutoClose)
                         | (entry.blocksBack ? Popup.NoAutoClose : Popup.CloseOnEscape)
            visible: true

            contentItem: Loader {
                id: loader
                Component.onCompleted: {
                    const props = Object.assign({}, popup.entry.options);
                    props.handle = popup.entry.handle;
                    if (props.textAlign === null)
                        props.textAlign = Text.AlignLeft;
                    setSource(dialogLayer.viewUrl(popup.entry.view), props);
                }
            }

            // Closed by a tap outside or by Escape: no value.
            onClosed: {
                if (!finishedByHost && DialogHost.isOpen(entry.handle))
                    DialogHost.close(entry.handle);
            }
        }
    }
}
