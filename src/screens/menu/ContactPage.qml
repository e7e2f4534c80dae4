import QtQuick
import QtQuick.Layouts
import QtQuick.Templates as T
import Velmorix

// The contact page: a tile per configured contact entry, in runs that wrap. A tile opens its
// route on top of the page, or its link outside. All logic is in ContactPageState.
AppPageScaffold {
    id: page

    // Made by the route's state factory; the view owns it.
    required property ContactPageState pageState

    readonly property ContactPageState contact: pageState
    readonly property real tileWidth: contact.tileWidth + 30

    titleText: Texts.tr("contact_title", Texts.revision)
    // The page opens on its first tile.
    property Item firstTile: null
    initialFocus: firstTile

    // The tile's colour, darkened until a glyph in it reaches the look's contrast on white.
    function readableOnWhite(c) {
        const channel = v => v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
        let shade = c;
        for (let i = 0; i < 10; ++i) {
            const lum = 0.2126 * channel(shade.r) + 0.7152 * channel(shade.g) + 0.0722 * channel(shade.b);
            if (1.05 / (lum + 0.05) >= Theme.contactIconContrast)
                break;
            shade = Qt.darker(shade, 1.25);
        }
        return shade;
    }

    Component.onCompleted: contact.start()
    Component.onDestruction: contact.dispose()

    ScrollHintView {
        anchors.fill: parent
        padding: 20

        GridLayout {
            id: tiles
            width: parent ? parent.width : 0
            // As many tiles as fit in a run, spread evenly over it; runs start at the left.
            columns: Math.max(1, Math.floor(width / Math.max(1, page.tileWidth)))
            columnSpacing: columns > 1 ? Math.max(0, (width - columns * page.tileWidth) / (columns - 1)) : 0
            rowSpacing: page.contact.runSpacing

            Repeater {
                model: page.contact.items

                Column {
                    id: tile
                    required property var modelData
                    required property int index
                    readonly property color tint: modelData.color !== undefined ? modelData.color
                                                                                : Theme.pageAccentColor
                    Layout.preferredWidth: page.tileWidth
                    Layout.alignment: Qt.AlignTop
                    padding: 15
                    spacing: 5

                    T.AbstractButton {
                        id: button
                        objectName: "contactTile_" + tile.index
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 75
                        height: 75
                        padding: 16
                        focusPolicy: Qt.StrongFocus
                        Component.onCompleted: if (tile.index === 0) page.firstTile = this
                        enabled: tile.modelData.enabled
                        opacity: enabled ? 1 : 0.38
                        Accessible.role: Accessible.Button
                        Accessible.name: Texts.tr(tile.modelData.title, Texts.revision)
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        onClicked: page.contact.openItem(tile.index)

                        background: Rectangle {
                            radius: Math.min(width / 2, Theme.pillRadius)
                            color: Theme.focusColor
                            visible: button.down || button.hovered
                        }
                        contentItem: Rectangle {
                            radius: Theme.contactRingRadius
                            color: Theme.contactRingColor
                            border.width: 5
                            border.color: tile.tint
                            MaterialIcon {
                                anchors.centerIn: parent
                                codePoint: tile.modelData.icon !== undefined ? tile.modelData.icon : 0
                                followsDirection: tile.modelData.icon_mirrored === true
                                // Within the border, so the ring stays whole.
                                size: Math.min(40, parent.width - 2 * parent.border.width - 4)
                                color: page.readableOnWhite(tile.tint)
                            }
                        }
                    }

                    Text {
                        width: page.contact.tileWidth
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: Texts.tr(tile.modelData.title, Texts.revision)
                        color: Theme.textColor
                        font.bold: true
                        font.pixelSize: tile.modelData.font_size !== undefined ? tile.modelData.font_size : 16
                    }
                }
            }
        }
    }
}
