import QtQuick
import Velmorix

// Shows the dialogs of DialogHost as modal popups above the page stack, one per handle. The popup
// and its style are loaded with the first dialog, not with the first frame.
Item {
    id: dialogLayer

    property var popups: ({})
    property Component popupComponent: null

    function viewUrl(view) {
        // A page's own dialog view names its file.
        if (view.startsWith("qrc:/"))
            return view;
        if (view === "ConfirmDialog")
            return "ConfirmDialog.qml";
        return view === "UpdateDialog" ? "UpdateDialog.qml" : "AppPopup.qml";
    }

    function popupMaker() {
        if (!popupComponent)
            popupComponent = Qt.createComponent("DialogPopup.qml");
        return popupComponent;
    }

    function sync() {
        const open = DialogHost.dialogs;
        const seen = {};
        for (let i = 0; i < open.length; ++i) {
            const d = open[i];
            seen[d.handle] = true;
            if (!popups[d.handle])
                popups[d.handle] = popupMaker().createObject(dialogLayer, { entry: d, owner: dialogLayer });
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
}
