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
            if (page) {
                page.anchors.fill = frame.holder;
                if (typeof page.takeInitialFocus === "function")
                    page.takeInitialFocus();
                else
                    page.focus = true;
            }
            kept.push(frame);
        }
        for (let i = 0; i < kept.length; ++i) {
            const top = i === kept.length - 1;
            kept[i].visible = top;
            // The holder, not the frame: a frame with controls is no focus scope, and its focus
            // would take the page's from the holder.
            kept[i].holder.focus = top;
        }
        frames = kept;
        keys = entries.map(e => e.key);
    }

    function isBackKey(event) {
        const modifiers = event.modifiers & ~Qt.KeypadModifier;
        switch (event.key) {
        case Qt.Key_Escape:
        case Qt.Key_Back:
        case Qt.Key_Backspace:
            return modifiers === Qt.NoModifier;
        case Qt.Key_Left:
            return modifiers === Qt.AltModifier;
        }
        return false;
    }

    Keys.onPressed: (event) => {
        if (isBackKey(event) && Router.canPop) {
            Router.pop();
            event.accepted = true;
        }
    }

    // Above the pages; takes the back button only, every other press reaches the pages.
    MouseArea {
        objectName: "mouseBackArea"
        anchors.fill: parent
        z: 1
        acceptedButtons: Qt.BackButton
        onClicked: Router.pop()
    }

    Component {
        id: plainFrame
        FocusScope {
            id: frame
            readonly property Item holder: frame
            anchors.fill: parent
        }
    }

    Connections {
        target: Router
        function onStackChanged() { view.sync(); }
    }

    Component.onCompleted: sync()
}
