import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The user's plans: those in force, the current one marked, then those no longer in force. Choosing
// another plan in force asks first, then makes it the current one. All logic is in
// PlanSwitchPageState.
AppPageScaffold {
    id: page

    // Made by its route's state factory; the view owns it.
    required property PlanSwitchPageState pageState

    readonly property PlanSwitchPageState plans: pageState

    titleText: Texts.tr("my_plan", Texts.revision)
    initialFocus: orderList

    Component.onCompleted: plans.start()
    Component.onDestruction: plans.dispose()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 4
            ProgressBar {
                anchors.fill: parent
                visible: page.plans.loading
                indeterminate: true
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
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

        ListView {
            id: orderList
            objectName: "planOrders"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            activeFocusOnTab: true
            keyNavigationEnabled: true
            model: page.plans.orders
            ScrollBar.vertical: ScrollBar {}
            Keys.onReturnPressed: if (currentItem) currentItem.choose()
            Keys.onSpacePressed: if (currentItem) currentItem.choose()

            delegate: Item {
                id: row
                required property var modelData
                required property int index
                // Plans no longer in force in the error colour; the current one is marked by its
                // filled radio mark in the accent colour, its texts stay readable.
                readonly property color tint: !modelData.inForce ? Theme.pageErrorColor : Theme.textColor
                function choose() {
                    if (modelData.selectable)
                        page.plans.chooseOrder(modelData.oid);
                }
                objectName: "planOrder_" + modelData.oid
                width: ListView.view.width
                implicitHeight: content.implicitHeight + 16

                Rectangle {
                    anchors.fill: parent
                    visible: row.ListView.isCurrentItem && orderList.activeFocus
                    color: Theme.focusColor
                }

                RowLayout {
                    id: content
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    anchors.leftMargin: 8
                    anchors.rightMargin: 16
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
                            onClicked: page.plans.openUpgrade()
                        }
                    }
                }

                MouseArea {
                    anchors.fill: parent
                    enabled: row.modelData.selectable
                    cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: {
                        orderList.currentIndex = row.index;
                        row.choose();
                    }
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
