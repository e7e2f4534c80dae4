import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The home screen's region panel: the selected region with its flag and type badge, or the
// state of the first pick; a press opens the nodes page. All logic is in RegionPanelState.
ColumnLayout {
    id: root

    // Made by the home page's state; the view owns it.
    required property RegionPanelState panel
    readonly property color textColor: button.visualFocus ? Theme.onSurfaceColor : Theme.onRegionButtonColor

    spacing: 4

    Component.onCompleted: panel.start()
    Component.onDestruction: panel.dispose()

    Text {
        objectName: "regionAdminLine"
        visible: root.panel.showAdminLine
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: root.width
        text: root.panel.adminLine
        color: root.panel.nodeDisabled ? Theme.pageErrorColor : Theme.textColor
        font.pixelSize: 12
        elide: Text.ElideRight
    }

    AbstractButton {
        id: button
        objectName: "regionPanelButton"
        Layout.alignment: Qt.AlignHCenter
        Layout.minimumWidth: 200
        Layout.maximumWidth: root.width > 0 ? root.width : 400
        padding: 5
        implicitWidth: Math.max(200, row.implicitWidth + leftPadding + rightPadding)
        implicitHeight: Math.max(56, row.implicitHeight + topPadding + bottomPadding)
        focusPolicy: Qt.StrongFocus
        Accessible.name: root.panel.hasRegion ? root.panel.regionTitle : root.panel.placeholderText
        onClicked: root.panel.open()
        Keys.onReturnPressed: root.panel.open()

        background: Rectangle {
            radius: Math.min(height / 2, Theme.pillRadius)
            color: button.visualFocus ? Theme.surfaceColor : Theme.regionButtonColor
            border.width: 1.7
            border.color: Theme.accentColor
        }

        contentItem: RowLayout {
            id: row
            spacing: 10

            Item {
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40

                RoundFlag {
                    objectName: "regionFlag"
                    anchors.fill: parent
                    visible: root.panel.hasRegion
                    source: root.panel.hasRegion ? root.panel.flagUrl : ""
                    onFailed: root.panel.flagFailed()
                }
                Spinner {
                    anchors.fill: parent
                    visible: !root.panel.hasRegion && root.panel.busy
                    color: Theme.accentColor
                }
                MaterialIcon {
                    anchors.centerIn: parent
                    visible: !root.panel.hasRegion && !root.panel.busy
                    codePoint: 0xE894
                    size: 28
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                Layout.minimumWidth: 150
                spacing: 2

                Text {
                    objectName: "regionTitle"
                    Layout.fillWidth: true
                    visible: root.panel.hasRegion
                    text: root.panel.regionTitle
                    color: root.textColor
                    font.pixelSize: 16
                    font.bold: true
                    elide: Text.ElideRight
                }

                RowLayout {
                    visible: root.panel.hasRegion && root.panel.hasType
                    spacing: 4

                    FutureAssetImage {
                        Layout.preferredWidth: 18
                        Layout.preferredHeight: 18
                        assetTemplate: "assets/images/themes/" + Theme.themeFolder + "/" + root.panel.badgeKind
                                       + "_badge.png"
                        placeholder: Component {
                            MaterialIcon {
                                size: 18
                                codePoint: root.panel.badgeKind === "vip" ? 0xF006E
                                         : root.panel.badgeKind === "regular" ? 0xF27D : 0xF0063
                            }
                        }
                    }
                    Text {
                        text: root.panel.typeLabel
                        color: root.textColor
                        font.pixelSize: 13
                    }
                }

                Text {
                    objectName: "regionPlaceholder"
                    Layout.fillWidth: true
                    visible: !root.panel.hasRegion
                    text: root.panel.placeholderText
                    color: root.textColor
                    font.pixelSize: 15
                    wrapMode: Text.Wrap
                    maximumLineCount: 4
                    elide: Text.ElideRight
                }
            }

            Item {
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24

                MaterialIcon {
                    anchors.centerIn: parent
                    visible: root.panel.hasRegion
                    codePoint: 0xE09B
                    size: 20
                    transform: Scale {
                        origin.x: 10
                        xScale: Qt.application.layoutDirection === Qt.RightToLeft ? -1 : 1
                    }
                }
            }
        }
    }
}
