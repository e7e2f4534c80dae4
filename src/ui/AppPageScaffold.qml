import QtQuick
import Velmorix

// The frame of every page: background, app bar with title or brand icon, host warnings,
// actions, and a hairline under the bar once the content has been scrolled. A pushed page's bar
// leads with the way back, unless the page brings leading controls or a bar of its own.
Item {
    id: root

    default property alias body: bodyArea.data
    // Replaces the built app bar entirely.
    property Component appBar: null
    property Component titleView: null
    property string titleText: ""
    property alias actions: extraActions.data
    property Component leading: null
    property real leadingWidth: 56
    // A colour, or {"image": url, "fillMode": Image.*}; unset: the flavour's background.
    property var background: undefined
    property bool scrolled: false
    property var watchedFlickables: []
    // The control that has the focus when the page opens; unset: the page's first text field.
    property Item initialFocus: null

    readonly property bool hasColorBackground: background !== undefined && background !== null
                                               && typeof background !== "object"
    readonly property bool hasImageBackground: background !== undefined && background !== null
                                               && typeof background === "object" && background.image !== undefined

    // Gives the page's focus to initialFocus or the first text field (the router view calls it
    // when the page opens).
    function takeInitialFocus() {
        focusOn(initialFocus !== null ? initialFocus : firstTextField(bodyArea));
    }

    // Gives the page's focus to the item (none: to the page). The focus is set scope by scope
    // from the page down, never forced: it becomes active only where the page has the window's
    // focus, so it takes nothing from an open dialog, which hands it on when it closes.
    function focusOn(target) {
        const chain = [];
        for (let item = target; item && item !== root; item = item.parent)
            chain.unshift(item);
        root.focus = true;
        for (let i = 0; i < chain.length; ++i)
            chain[i].focus = true;
    }

    function firstTextField(item) {
        for (let i = 0; i < item.children.length; ++i) {
            const child = item.children[i];
            if (!child.visible || !child.enabled)
                continue;
            if (child.cursorPosition !== undefined && child.readOnly === false)
                return child;
            const inner = firstTextField(child);
            if (inner)
                return inner;
        }
        return null;
    }

    function watchScrolling(item) {
        if (!item)
            return;
        if (item instanceof Flickable && watchedFlickables.indexOf(item) < 0) {
            watchedFlickables.push(item);
            const report = function() {
                root.scrolled = (item.contentY - item.originY) > 0 || (item.contentX - item.originX) > 0;
            };
            item.contentYChanged.connect(report);
            item.contentXChanged.connect(report);
        }
        for (let i = 0; i < item.children.length; ++i)
            watchScrolling(item.children[i]);
    }

    Rectangle {
        anchors.fill: parent
        color: root.hasColorBackground ? root.background : Theme.pageBackgroundColor
    }

    Image {
        anchors.fill: parent
        visible: String(source) !== ""
        source: Theme.imageSource(root.hasImageBackground ? root.background.image
                                  : root.hasColorBackground ? "" : Theme.pageBackgroundImage)
        fillMode: root.hasImageBackground && root.background.fillMode !== undefined
                  ? root.background.fillMode : Image.PreserveAspectCrop
    }

    Loader {
        id: customBar
        width: parent.width
        active: root.appBar !== null
        sourceComponent: root.appBar
    }

    Item {
        id: bar
        visible: root.appBar === null
        width: parent.width
        height: root.appBar === null ? 60 : 0

        Row {
            id: leadingRow
            height: parent.height
            leftPadding: backLoader.item ? 8 : 0

            Loader {
                width: item ? root.leadingWidth : 0
                height: parent.height
                sourceComponent: root.leading
            }

            Loader {
                id: backLoader
                anchors.verticalCenter: parent.verticalCenter
                active: root.leading === null && root.appBar === null && Router.canPop
                // By name: only a pushed page's bar reads the controls' templates.
                source: "BackButton.qml"
            }
        }

        Row {
            id: actionRow
            anchors.right: parent.right
            anchors.rightMargin: 4
            height: parent.height

            // The host warnings, made with the built bar only: they are controls, and a page with
            // a bar of its own (the start page) shows its first frame without the controls.
            Loader {
                anchors.verticalCenter: parent.verticalCenter
                active: root.appBar === null
                source: "HostWarningActions.qml"
            }

            Row {
                id: extraActions
                height: parent.height
            }
        }

        readonly property real titleMaxWidth: width - 2 * Math.max(leadingRow.width, actionRow.width)

        Loader {
            id: titleLoader
            anchors.centerIn: parent
            // Not behind a bar of the page's own: the start page's first frame reads no brand icon.
            active: root.appBar === null
            sourceComponent: root.titleView !== null ? root.titleView
                             : root.titleText !== "" ? titleTextView : brandIcon
        }
    }

    Rectangle {
        objectName: "hairline"
        anchors.top: root.appBar === null ? bar.bottom : customBar.bottom
        width: parent.width
        height: 1
        color: root.scrolled ? Theme.barDividerColor : "transparent"
        Behavior on color { ColorAnimation { duration: 200 } }
    }

    Item {
        id: bodyArea
        anchors.top: root.appBar === null ? bar.bottom : customBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        onChildrenChanged: root.watchScrolling(bodyArea)
    }

    Component {
        id: titleTextView
        Text {
            width: Math.min(metrics.advanceWidth + 1, bar.titleMaxWidth)
            text: root.titleText
            font.bold: true
            font.pixelSize: 20
            color: Theme.pageAccentColor
            elide: Text.ElideRight

            TextMetrics {
                id: metrics
                text: root.titleText
                font.bold: true
                font.pixelSize: 20
            }
        }
    }

    Component {
        id: brandIcon
        Image {
            objectName: "brandIcon"
            height: 33
            width: height * implicitWidth / Math.max(1, implicitHeight)
            fillMode: Image.PreserveAspectFit
            source: Theme.cachedAliasAsset("assets/images/alias/{{source}}/icon.png", Theme.aliasRevision)
            sourceSize.height: 66
        }
    }

    Component.onCompleted: watchScrolling(bodyArea)
}
