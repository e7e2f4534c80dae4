import QtQuick
import Velmorix

// The page stack: follows the router's stack, keeping pages that stay and having the router make
// new ones (the route's view with its page state), each in a frame that fills the view; only the
// top page is shown and has the focus. Every change is immediate. A page that shows no control
// before its first frame sits in a plain frame, so that the first frame loads none of the
// controls' templates; the others sit in a ControlsFrame, which hands the app's font down to
// their controls. A new page takes its initial focus.
//
// The ways back, for every page: Escape, Alt+Left, Backspace and the Back key, when the focused
// item leaves them (a text field keeps its Backspace), and the mouse's back button take the top
// page off the stack; home, the root, has nothing to go back to. No key comes here while a dialog
// is open: the dialog holds the focus.
FocusScope {
    id: view

    property var keys: []
    property var frames: []
    property Component controlsFrame: null

    function makeFrame(entry) {
        if (entry.plainFrame)
            return plainFrame.createObject(view);
        if (!controlsFrame)
            controlsFrame = Qt.createComponent("ControlsFrame.qml");
        return controlsFrame.createObject(view);
    }

    function sync() {
        const entries = Router.stack;
        const previousTop = frames.length > 0 ? frames[frames.length - 1] : null;
        // Before a new page takes it.
        const focused = Window.activeFocusItem;
        let keep = 0;
        while (keep < entries.length && keep < keys.length && keep < frames.length && keys[keep] === entries[keep].key)
            ++keep;
        const kept = frames.slice(0, keep);
        for (let i = frames.length - 1; i >= keep; --i) {
            frames[i].visible = false;
            frames[i].destroy();
        }
        for (let i = keep; i < entries.length; ++i) {
            const entry = entries[i];
            const frame = makeFrame(entry);
            // The router makes the route's view with the page's state, owned by the view.
            const page = Router.createPage(entry.key, frame.holder);
            frame.page = page;
            if (page) {
                page.anchors.fill = frame.holder;
                if (typeof page.takeInitialFocus === "function")
                    page.takeInitialFocus();
                else
                    page.focus = true;
            }
            kept.push(frame);
        }
        const newTop = kept.length > 0 ? kept[kept.length - 1] : null;
        // A page that a new one covers notes the control that had the focus: the opener.
        if (previousTop && newTop !== previousTop && kept.indexOf(previousTop) >= 0)
            noteOpener(previousTop, focused);
        const uncovered = newTop && newTop !== previousTop && frames.indexOf(newTop) >= 0;
        for (let i = 0; i < kept.length; ++i) {
            const top = i === kept.length - 1;
            kept[i].visible = top;
            // The holder, not the frame: a frame with controls is no focus scope, and its focus
            // would take the page's from the holder.
            kept[i].holder.focus = top;
        }
        frames = kept;
        keys = entries.map(e => e.key);
        // Back on a page that was covered, its opener has the focus again.
        if (uncovered)
            restoreOpener(newTop);
    }

    function isInside(item, ancestor) {
        for (let it = item; it; it = it.parent) {
            if (it === ancestor)
                return true;
        }
        return false;
    }

    function noteOpener(frame, item) {
        frame.opener = item && isInside(item, frame) ? item : null;
        const reason = frame.opener ? frame.opener.focusReason : undefined;
        frame.openerReason = reason !== undefined ? reason : Qt.OtherFocusReason;
    }

    function restoreOpener(frame) {
        const item = frame.opener;
        frame.opener = null;
        if (item && item.visible && item.enabled)
            item.forceActiveFocus(frame.openerReason);
    }

    // Keeps the focused control in sight: each scrolling view it sits in scrolls to show it.
    function showFocused() {
        const item = Window.activeFocusItem;
        if (!item || !isInside(item, view))
            return;
        for (let it = item.parent; it && it !== view; it = it.parent) {
            if (!(it instanceof Flickable) || it.contentHeight <= it.height)
                continue;
            const top = item.mapToItem(it.contentItem, 0, 0).y;
            const bottom = top + Math.min(item.height, it.height);
            const margin = 8;
            let y = it.contentY;
            if (top < y + margin)
                y = top - margin;
            else if (bottom > y + it.height - margin)
                y = bottom - it.height + margin;
            const largest = it.originY + it.contentHeight - it.height;
            it.contentY = Math.max(it.originY, Math.min(largest, y));
        }
    }

    // The focused control of the page, watched: once hidden (a tab it sat on gave way), the page
    // takes its initial focus, so that no focus stays on what is not shown.
    property Item focusedControl: null
    property Item rescuedTo: null

    function rescueHiddenFocus() {
        const item = focusedControl;
        if (!item || item.visible || item === rescuedTo)
            return;
        focusTopPage();
        rescuedTo = Window.activeFocusItem;
    }

    Connections {
        target: view.Window.window
        function onActiveFocusItemChanged() {
            const item = view.Window.activeFocusItem;
            view.focusedControl = item && view.isInside(item, view) ? item : null;
            view.showFocused();
            Qt.callLater(view.rescueHiddenFocus);
        }
    }

    Connections {
        target: view.focusedControl
        function onVisibleChanged() { Qt.callLater(view.rescueHiddenFocus); }
    }

    function isBackKey(event) {
        const modifiers = event.modifiers & ~Qt.KeypadModifier;
        switch (event.key) {
        case Qt.Key_Escape:
        case Qt.Key_Back:
        case Qt.Key_Backspace:
            return modifiers === Qt.NoModifier;
        }
        return false;
    }

    // Alt+Left, before the focused item sees it: a scroll view takes the arrows for itself.
    Shortcut {
        sequence: "Alt+Left"
        context: Qt.WindowShortcut
        enabled: view.activeFocus && Router.canPop
        onActivated: view.back()
    }

    Keys.onPressed: (event) => {
        if (isBackKey(event) && Router.canPop) {
            back();
            event.accepted = true;
        }
    }

    // The page area has the focus, and the top page its initial control (the control that had
    // it is gone).
    function focusTopPage() {
        view.forceActiveFocus();
        const top = frames.length > 0 ? frames[frames.length - 1] : null;
        if (top && top.page && typeof top.page.takeInitialFocus === "function")
            top.page.takeInitialFocus();
    }

    // The top page's own way back (wayBack()) where it has one, else the page below.
    function back() {
        const top = frames.length > 0 ? frames[frames.length - 1] : null;
        const page = top ? top.page : null;
        if (page && typeof page.wayBack === "function")
            page.wayBack();
        else
            Router.pop();
    }

    // Above the pages; takes the back button only, every other press reaches the pages.
    MouseArea {
        objectName: "mouseBackArea"
        anchors.fill: parent
        z: 1
        acceptedButtons: Qt.BackButton
        onClicked: if (Router.canPop) view.back()
    }

    Component {
        id: plainFrame
        FocusScope {
            id: frame
            readonly property Item holder: frame
            property Item page: null
            property Item opener: null
            property int openerReason: Qt.OtherFocusReason
            anchors.fill: parent
        }
    }

    Connections {
        target: Router
        function onStackChanged() { view.sync(); }
    }

    Component.onCompleted: sync()
}
