import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// One node type's regions: region and group tiles, and for administrators every node below a
// divider. All logic is in RegionSelectPageState.
ListView {
    id: list

    property string type: ""
    // Made by the nodes page's state; the view owns it.
    required property RegionSelectPageState regions

    objectName: "regionList"
    clip: true
    boundsBehavior: Flickable.StopAtBounds
    model: regions.model
    ScrollBar.vertical: ScrollBar {}

    Binding {
        target: list.regions
        property: "type"
        value: list.type
    }

    Component.onCompleted: regions.start()
    Component.onDestruction: regions.dispose()

    delegate: ItemDelegate {
        id: tile
        objectName: kind === "divider" ? "regionDivider" : "regionTile"

        required property int index
        required property string kind
        required property string title
        required property string code
        required property int depth
        required property bool selected
        required property bool expandable
        required property bool expanded
        required property bool disabled

        width: ListView.view.width
        height: kind === "divider" ? 17 : Math.max(48, implicitHeight)
        enabled: kind !== "divider"
        leftPadding: 16 + depth * 24
        rightPadding: 16
        background: Rectangle {
            color: tile.selected ? Theme.focusColor : tile.expandable && tile.expanded ? Theme.expansionTileBackground
                                                                                   : "transparent"
        }

        contentItem: Item {
            implicitHeight: tile.kind === "divider" ? 1 : Math.max(30, label.implicitHeight)

            Rectangle {
                visible: tile.kind === "divider"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width
                height: 1
                color: Theme.textColor
                opacity: 0.3
            }

            RowLayout {
                visible: tile.kind !== "divider"
                anchors.fill: parent
                spacing: 12

                RoundFlag {
                    Layout.preferredWidth: 30
                    Layout.preferredHeight: 30
                    source: tile.kind === "divider" ? "" : list.regions.flagUrl(tile.code)
                    onFailed: list.regions.flagFailed(tile.code)
                }

                Text {
                    id: label
                    Layout.fillWidth: true
                    text: tile.title
                    color: tile.disabled ? (tile.selected ? Theme.pageWarningColor : Theme.pageErrorColor) : Theme.listTileTextColor
                    font.pixelSize: 16
                    font.bold: tile.selected
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }

                MaterialIcon {
                    visible: tile.expandable || tile.selected
                    codePoint: tile.expandable ? (tile.expanded ? 0xE5CE : 0xE5CF) : 0xE5CA
                    size: 22
                }
            }
        }

        focusPolicy: Qt.StrongFocus
        Accessible.name: title
        Accessible.checkable: !expandable
        Accessible.checked: selected
        Keys.onReturnPressed: clicked()
        onClicked: expandable ? list.regions.model.toggle(index) : list.regions.tap(index)
    }
}
