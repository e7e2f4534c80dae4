import QtQuick
import QtQuick.Templates as T
import Velmorix

// The frame of every page: background, app bar with title or brand icon, host warnings,
// actions, and a hairline under the bar once the content has been scrolled.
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

    readonly property bool hasColorBackground: background !== undefined && background !== null
                                               && typeof background !== "object"
    readonly property bool hasImageBackground: background !== undefined && background !== null
                                               && typeof background === "object" && background.image !== undefined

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
        source: root.hasImageBackground ? root.background.image
                : root.hasColorBackground ? "" : Theme.pageBackgroundImage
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

        Loader {
            id: leadingLoader
            width: item ? root.leadingWidth : 0
            height: parent.height
            sourceComponent: root.leading
        }

        Row {
            id: actionRow
            anchors.right: parent.right
            anchors.rightMargin: 4
            height: parent.height

            // Sized and backed as the style's tool button, without loading the style with every
            // page; the icon font is read at the first warning.
            T.ToolButton {
                id: hostWarning
                objectName: "hostWarningAction"
                visible: PageFrame.showHostWarning
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                        implicitContentWidth + leftPadding + rightPadding)
                implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                         implicitContentHeight + topPadding + bottomPadding)
                padding: 6
                contentItem: Loader {
                    active: hostWarning.visible
                    sourceComponent: MaterialIcon { codePoint: 0xE5B5; color: "#F44336" }
                }
                background: Rectangle {
                    implicitWidth: 40
                    implicitHeight: 40
                    opacity: 0.5
                    color: hostWarning.palette.button
                }
                onClicked: PageFrame.recheckHosts()
            }

            T.ToolButton {
                id: unlistedHost
                objectName: "unlistedHostAction"
                visible: PageFrame.showUnlistedHostWarning
                anchors.verticalCenter: parent.verticalCenter
                implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                                        implicitContentWidth + leftPadding + rightPadding)
                implicitHeight: Math.max(implicitBackgroundHeight + topInset + bottomInset,
                                         implicitContentHeight + topPadding + bottomPadding)
                padding: 6
                contentItem: Loader {
                    active: unlistedHost.visible
                    sourceComponent: MaterialIcon { codePoint: 0xE51B; color: Theme.accentColor }
                }
                background: Rectangle {
                    implicitWidth: 40
                    implicitHeight: 40
                    opacity: 0.5
                    color: unlistedHost.palette.button
                }
                onClicked: PageFrame.resetToDefaultBrand()
            }

            Row {
                id: extraActions
                height: parent.height
            }
        }

        readonly property real titleMaxWidth: width - 2 * Math.max(leadingLoader.width, actionRow.width)

        Loader {
            id: titleLoader
            anchors.centerIn: parent
            sourceComponent: root.titleView !== null ? root.titleView
                             : root.titleText !== "" ? titleTextView : brandIcon
        }
    }

    Rectangle {
        objectName: "hairline"
        anchors.top: root.appBar === null ? bar.bottom : customBar.bottom
        width: parent.width
        height: 1
        color: root.scrolled ? Qt.rgba(0.62, 0.62, 0.62, 0.5) : "transparent"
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
            color: Theme.accentColor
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
