import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The user's plans, as a section of a scrolling page: those in force, the current one marked,
// then those no longer in force. Choosing another plan in force asks first, then makes it the
// current one. All logic is in PlanSwitchPageState.
ColumnLayout {
    id: root

    property PlanSwitchPageState plans

    spacing: 0

    Component.onCompleted: if (plans) plans.start()
    Component.onDestruction: if (plans) plans.dispose()

    ProgressBar {
        Layout.fillWidth: true
        Layout.preferredHeight: 4
        visible: !!root.plans && root.plans.loading
        indeterminate: true
    }

    RowLayout {
        Layout.fillWidth: true
        Layout.topMargin: 8
        Text {
            Layout.fillWidth: true
            text: Texts.tr("plan", Texts.revision)
            font.pixelSize: 16
            font.bold: true
            color: Theme.textColor
            elide: Text.ElideRight
        }
        Text {
            text: Texts.tr("pay_time", Texts.revision)
            font.pixelSize: 16
            font.bold: true
            color: Theme.textColor
        }
    }

    Column {
        id: orderList
        objectName: "planOrders"
        Layout.fillWidth: true

        Repeater {
            model: root.plans ? root.plans.orders : []

            delegate: Item {
                id: row
                required property var modelData
                // Plans no longer in force in the error colour; the current one is marked by its
                // filled radio mark in the accent colour, its texts stay readable.
                readonly property color tint: !modelData.inForce ? Theme.pageErrorColor : Theme.textColor
                function choose() {
                    if (modelData.selectable && root.plans)
                        root.plans.chooseOrder(modelData.oid);
                }
                objectName: "planOrder_" + modelData.oid
                width: orderList.width
                implicitHeight: content.implicitHeight + 16
                activeFocusOnTab: modelData.selectable
                Keys.onReturnPressed: choose()
                Keys.onEnterPressed: choose()
                Keys.onSpacePressed: choose()

                Rectangle {
                    anchors.fill: parent
                    visible: row.activeFocus
                    color: Theme.focusColor
                }

                RowLayout {
                    id: content
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8

                    MaterialIcon {
                        codePoint: row.modelData.checked ? 0xE837 : 0xE836
                        size: 24
                        color: row.modelData.current ? Theme.pageAccentColor : row.tint
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Text {
                            Layout.fillWidth: true
                            text: row.modelData.name
                            font.pixelSize: 14
                            font.bold: true
                            font.underline: row.modelData.current
                            color: row.tint
                            elide: Text.ElideRight
                        }
                        Text {
                            Layout.fillWidth: true
                            text: row.modelData.daysText + " \u00B7 " + row.modelData.devicesText
                            font.pixelSize: 12
                            color: row.tint
                            wrapMode: Text.Wrap
                        }
                    }
                    ColumnLayout {
                        spacing: 4
                        Text {
                            Layout.alignment: Qt.AlignRight
                            text: row.modelData.payTimeText
                            font.pixelSize: 14
                            font.bold: true
                            color: row.tint
                        }
                        ThemedButton {
                            objectName: "upgradeButton"
                            visible: row.modelData.showUpgrade
                            Layout.minimumWidth: 85
                            labelSize: 12
                            text: Texts.tr("plan_upgrade_button", Texts.revision)
                            onClicked: if (root.plans) root.plans.openUpgrade()
                        }
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    enabled: row.modelData.selectable
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: row.choose()
                }

                Rectangle {
                    anchors.bottom: parent.bottom
                    anchors.left: parent.left
                    anchors.right: parent.right
                    height: 1
                    color: Theme.textColor
                    opacity: 0.15
                }
            }
        }
    }
}
