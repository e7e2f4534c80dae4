import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The devices signed in to the account. All logic is in DeviceListPageState.
AppPageScaffold {
    id: page

    // Made from the page's arguments by its route's state factory; the view owns it.
    required property DeviceListPageState pageState

    readonly property DeviceListPageState devicesState: pageState

    titleText: Texts.tr("device_unbind_title", Texts.revision)

    Component.onCompleted: if (devicesState) devicesState.start()
    Component.onDestruction: if (devicesState) devicesState.dispose()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ProgressBar {
            Layout.fillWidth: true
            indeterminate: true
            visible: page.devicesState ? page.devicesState.loading : false
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 8
            Text {
                Layout.fillWidth: true
                text: Texts.tr("device", Texts.revision)
                font.bold: true
                color: Theme.textColor
                elide: Text.ElideRight
            }
            Text {
                text: Texts.tr("device_actions", Texts.revision)
                font.bold: true
                color: Theme.textColor
            }
        }

        ListView {
            id: list
            objectName: "deviceList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: page.devicesState ? page.devicesState.devices : []
            ScrollBar.vertical: ScrollBar {}

            delegate: Item {
                id: entry
                required property var modelData
                required property int index
                width: ListView.view.width
                implicitHeight: row.implicitHeight + 17

                RowLayout {
                    id: row
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.leftMargin: 16
                    anchors.rightMargin: 16
                    anchors.topMargin: 8
                    spacing: 8

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Repeater {
                            model: [entry.modelData.name, entry.modelData.model, entry.modelData.system,
                                    entry.modelData.lastUsed]
                            Text {
                                required property string modelData
                                required property int index
                                Layout.fillWidth: true
                                // An empty line keeps its height, so every entry lines up.
                                text: modelData.length > 0 ? modelData : " "
                                font.bold: index === 0
                                color: Theme.textColor
                                elide: Text.ElideRight
                            }
                        }
                    }

                    Text {
                        visible: !entry.modelData.revocable
                        text: Texts.tr("current_device", Texts.revision)
                        font.bold: true
                        color: Theme.textColor
                        horizontalAlignment: Text.AlignHCenter
                    }
                    BusyIndicator {
                        visible: entry.modelData.revocable && entry.modelData.loading
                        running: visible
                        Layout.preferredWidth: 35
                        Layout.preferredHeight: 35
                    }
                    ThemedButton {
                        objectName: "unbindButton"
                        visible: entry.modelData.revocable && !entry.modelData.loading
                        text: Texts.tr("unbind", Texts.revision)
                        labelSize: 14
                        Layout.minimumWidth: 100
                        Layout.minimumHeight: 35
                        onClicked: if (page.devicesState) page.devicesState.unbind(entry.index)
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
