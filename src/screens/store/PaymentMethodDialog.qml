import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// The payment methods of the configuration: one tile each, the first chosen at first; the pay
// button closes the dialog with the chosen method's name, the close icon with none.
AppPopup {
    id: popup

    property var methods: []
    property var recommended: []
    // The picture of each method that has one: method -> URL.
    property var images: ({})
    // The name of each method: method -> text.
    property var labels: ({})
    property string chosen: methods.length > 0 ? methods[0] : ""

    hideDismiss: true

    customContent: Component {
        Column {
            width: parent ? parent.width : 300
            spacing: 20

            IconButton {
                objectName: "paymentMethodClose"
                anchors.right: parent.right
                codePoint: 0xEF5A
                iconColor: Theme.onSurfaceColor
                Accessible.name: Texts.tr("popup_dismiss", Texts.revision)
                onClicked: popup.closeWith(undefined)
            }

            Text {
                width: parent.width
                text: Texts.tr("payment_method_title", Texts.revision)
                font.pixelSize: 26
                font.bold: true
                color: Theme.onSurfaceColor
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            Text {
                width: parent.width
                text: popup.methods.length > 0 ? Texts.tr("payment_method_desc", Texts.revision)
                                               : Texts.tr("payment_method_empty", Texts.revision)
                font.pixelSize: popup.methods.length > 0 ? 14 : 18
                font.bold: popup.methods.length === 0
                color: Theme.onSurfaceColor
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            Flow {
                width: parent.width
                spacing: 6

                Repeater {
                    model: popup.methods
                    Rectangle {
                        id: tile
                        required property string modelData
                        required property int index
                        readonly property bool selected: popup.chosen === modelData
                        objectName: "paymentMethod_" + modelData
                        width: (parent.width - 6) / 2
                        height: Math.max(70, tileColumn.implicitHeight + 16)
                        radius: 8
                        color: Theme.surfaceColor
                        border.width: 3
                        border.color: selected ? Theme.accentColor : Theme.surfaceColor
                        activeFocusOnTab: true
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: methodName.text
                        Accessible.checked: selected
                        Keys.onReturnPressed: popup.chosen = modelData
                        Keys.onEnterPressed: popup.chosen = modelData
                        Keys.onSpacePressed: popup.chosen = modelData

                        Column {
                            id: tileColumn
                            anchors.centerIn: parent
                            width: parent.width - 16
                            spacing: 2

                            Image {
                                id: picture
                                readonly property string url: popup.images[tile.modelData] || ""
                                anchors.horizontalCenter: parent.horizontalCenter
                                height: 38
                                width: parent.width
                                fillMode: Image.PreserveAspectFit
                                source: url
                                visible: url.length > 0
                            }
                            MaterialIcon {
                                anchors.horizontalCenter: parent.horizontalCenter
                                visible: !picture.visible
                                codePoint: 0xE8A1
                                size: 38
                                color: Theme.paymentMethodIconColor
                            }
                            Text {
                                id: methodName
                                width: parent.width
                                text: popup.labels[tile.modelData] || tile.modelData
                                font.pixelSize: 16
                                font.bold: true
                                color: Theme.onSurfaceColor
                                horizontalAlignment: Text.AlignHCenter
                                wrapMode: Text.Wrap
                            }
                            Text {
                                width: parent.width
                                visible: popup.recommended.indexOf(tile.modelData) >= 0
                                text: Texts.tr("recommended", Texts.revision)
                                font.pixelSize: 16
                                color: Theme.dangerColor
                                horizontalAlignment: Text.AlignHCenter
                            }
                        }

                        MouseArea {
                            anchors.fill: parent
                            cursorShape: Qt.PointingHandCursor
                            onClicked: popup.chosen = tile.modelData
                        }
                    }
                }
            }

            ThemedButton {
                objectName: "payButton"
                visible: popup.methods.length > 0
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width, 250)
                text: Texts.tr("plan_pay", Texts.revision)
                onClicked: popup.closeWith(popup.chosen)
            }
        }
    }
}
