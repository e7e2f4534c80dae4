import QtQuick
import QtQuick.Templates as T
import Velmorix

// The page stack: follows the router's stack, keeping pages that stay and pushing new ones.
// Every change is immediate, so the stack of the templates needs no style's transitions.
T.StackView {
    id: view

    property var keys: []

    function sync() {
        const entries = Router.stack;
        let keep = 0;
        while (keep < entries.length && keep < keys.length && keep < depth && keys[keep] === entries[keep].key)
            ++keep;
        if (keep === 0)
            clear(T.StackView.Immediate);
        else if (depth > keep)
            pop(get(keep - 1), T.StackView.Immediate);
        for (let i = keep; i < entries.length; ++i)
            push(entries[i].page, { routeName: entries[i].name, routeArguments: entries[i].arguments },
                 T.StackView.Immediate);
        keys = entries.map(e => e.key);
    }

    Connections {
        target: Router
        function onStackChanged() { view.sync(); }
    }

    Component.onCompleted: sync()
}
