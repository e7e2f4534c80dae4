import QtQuick
import Velmorix

// The keyboard focus ring of the whole window: drawn around the item with the active focus while
// that focus came from the keyboard (Tab, Backtab, a shortcut), never after a click. It sits
// above the pages and the dialogs' overlay, so no clipping view cuts it, and follows its item
// from frame to frame while shown. Controls need nothing of their own to have it.
Rectangle {
    id: ring

    // The page stack: rings there take the page's text colour, rings in dialogs the dialogs' own.
    property Item pageArea: null
    readonly property Item target: Window.activeFocusItem
    readonly property bool shown: target !== null && fromKeyboard(target)
    // Room between the item and the ring, so the ring stands against the background.
    readonly property real gap: 2

    // Controls and text fields know how they got the focus; a plain item can only get it by Tab
    // or from the code (a click does not focus it), and shows it when it takes part in Tab.
    function fromKeyboard(item) {
        const reason = item.focusReason;
        if (reason !== undefined)
            return reason === Qt.TabFocusReason || reason === Qt.BacktabFocusReason
                    || reason === Qt.ShortcutFocusReason;
        return item.activeFocusOnTab === true;
    }

    function inside(ancestor, item) {
        for (let it = item; it; it = it.parent) {
            if (it === ancestor)
                return true;
        }
        return false;
    }

    function cornerOf(item) {
        if (item.background && item.background.radius !== undefined)
            return item.background.radius;
        return item.radius !== undefined ? item.radius : 4;
    }

    // The item's rectangle in the window, grown by the gap and the ring, kept inside the window
    // and inside any clipping view the item sits in.
    function place() {
        const item = ring.target;
        if (!item || !ring.parent)
            return;
        const grow = ring.gap + ring.border.width;
        const at = item.mapToItem(ring.parent, 0, 0);
        let left = at.x - grow, top = at.y - grow;
        let right = at.x + item.width + grow, bottom = at.y + item.height + grow;
        for (let it = item.parent; it; it = it.parent) {
            if (!it.clip)
                continue;
            const box = it.mapToItem(ring.parent, 0, 0);
            left = Math.max(left, box.x);
            top = Math.max(top, box.y);
            right = Math.min(right, box.x + it.width);
            bottom = Math.min(bottom, box.y + it.height);
        }
        left = Math.max(left, 0);
        top = Math.max(top, 0);
        right = Math.min(right, ring.parent.width);
        bottom = Math.min(bottom, ring.parent.height);
        ring.x = left;
        ring.y = top;
        ring.width = Math.max(0, right - left);
        ring.height = Math.max(0, bottom - top);
        ring.radius = Math.min(cornerOf(item) + grow, ring.width / 2, ring.height / 2);
        ring.border.color = ring.pageArea && ring.inside(ring.pageArea, item) ? Theme.textColor
                                                                            : Theme.dialogFocusRingColor;
    }

    objectName: "focusRing"
    parent: Window.contentItem
    // Above the dialogs' overlay.
    z: 2000000
    visible: shown
    color: "transparent"
    border.width: 2
    antialiasing: true

    onShownChanged: place()
    onTargetChanged: place()

    // After the animations, for the frame they make; after each frame, for what its layout moved.
    Connections {
        target: ring.shown ? ring.Window.window : null
        function onAfterAnimating() { ring.place(); }
        function onFrameSwapped() { ring.place(); }
    }
}
