import QtQuick
import Velmorix

// The page stack: follows the router's stack, keeping pages that stay and having the router make
// new ones (the route's view with its page state), each in a frame that fills the view; only the
// top page is shown and has the focus. Every change is immediate. A page that shows no control
// before its first frame sits in a plain frame, so that the first frame loads none of the
// controls' templates; the others sit in a ControlsFrame, which hands the app's font down to
// their controls.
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
                page.focus = true;
            }
            kept.push(frame);
        }
        for (let i = 0; i < kept.length; ++i) {
            const top = i === kept.length - 1;
            kept[i].visible = top;
            kept[i].focus = top;
        }
        frames = kept;
        keys = entries.map(e => e.key);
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
