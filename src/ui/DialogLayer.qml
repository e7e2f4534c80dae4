import QtQuick
import Velmorix

// Shows the dialogs of DialogHost as modal popups above the page stack, one per handle. The popup
// and its style are loaded with the first dialog, not with the first frame.
//
// The top dialog has the focus. The first dialog notes the page's focused item; once the last
// one has closed, that item has the focus again (with the reason it had), or, when it is gone or
// off screen, the page on top takes its initial focus.
Item {
    id: dialogLayer

    property var popups: ({})
    property Component popupComponent: null
    // Where the focus goes back to when no page item can take it.
    property Item pageArea: null
    property Item pageFocus: null
    property int pageFocusReason: Qt.OtherFocusReason

    function viewUrl(view) {
        // A page's own dialog view names its file.
        if (view.startsWith("qrc:/"))
            return view;
        return view === "ConfirmDialog" ? "ConfirmDialog.qml" : "AppPopup.qml";
    }

    function popupMaker() {
        if (!popupComponent)
            popupComponent = Qt.createComponent("DialogPopup.qml");
        return popupComponent;
    }

    function returnFocus() {
        const item = pageFocus;
        pageFocus = null;
        if (item && item.visible && item.enabled)
            item.forceActiveFocus(pageFocusReason);
        else if (pageArea && typeof pageArea.focusTopPage === "function")
            pageArea.focusTopPage();
        else if (pageArea)
            pageArea.forceActiveFocus();
    }

    function sync() {
        const open = DialogHost.dialogs;
        const hadPopups = Object.keys(popups).length > 0;
        if (!hadPopups && open.length > 0) {
            pageFocus = Window.activeFocusItem;
            const reason = pageFocus ? pageFocus.focusReason : undefined;
            pageFocusReason = reason !== undefined ? reason : Qt.OtherFocusReason;
        }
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
        const top = open.length > 0 ? popups[open[open.length - 1].handle] : null;
        if (top && !top.activeFocus)
            top.forceActiveFocus();
        // The default button has the focus; a keyboard user (the page's focus came by keys) sees
        // the ring on it.
        const focused = Window.activeFocusItem;
        if (top && focused && focused.focusReason !== undefined
                && (pageFocusReason === Qt.TabFocusReason || pageFocusReason === Qt.BacktabFocusReason))
            focused.focusReason = pageFocusReason;
        else if (!top && hadPopups)
            returnFocus();
    }

    Connections {
        target: DialogHost
        function onDialogsChanged() { dialogLayer.sync(); }
    }

    Component.onCompleted: sync()
}
