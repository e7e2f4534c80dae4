import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The hosts a needle page holds, each with a copy and a probe button, as the diagnostics panel
// lists its own. What the buttons do is the panel's.
AppPopup {
    id: popup

    // The panel that ran the test (null once its page has gone: the rows then only show).
    property QtObject panel: null
    // {"text", "label"} each.
    property var hosts: []

    hideDismiss: true

    customContent: Component {
        Column {
            width: parent ? parent.width : 300
            spacing: 8

            MaterialIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                codePoint: 0xE33C
                size: 60
                color: Theme.successColor
            }
            Text {
                objectName: "needleResultTitle"
                width: parent.width
                text: popup.title
                textFormat: Text.PlainText
                font.bold: true
                font.pixelSize: 26
                color: Theme.cardAccentColor
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WrapAnywhere
            }
            Repeater {
                model: popup.hosts
                delegate: RowLayout {
                    id: hostRow
                    required property var modelData
                    readonly property bool busy: popup.panel !== null
                                                 && popup.panel.busyTexts.indexOf(modelData.text) >= 0
                    width: parent ? parent.width : 300
                    spacing: 4

                    Text {
                        objectName: "needleResultHost"
                        Layout.fillWidth: true
                        text: "\u2022 " + hostRow.modelData.label
                        textFormat: Text.PlainText
                        font.pixelSize: 14
                        color: Theme.onSurfaceColor
                        wrapMode: Text.WrapAnywhere
                    }
                    IconButton {
                        objectName: "needleResultCopy"
                        codePoint: 0xE14D
                        iconColor: Theme.onSurfaceColor
                        iconSize: 20
                        enabled: popup.panel !== null
                        focusPolicy: Qt.TabFocus
                        Accessible.name: Texts.tr("copy", Texts.revision)
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        onClicked: if (popup.panel) popup.panel.copyText(hostRow.modelData.text)
                    }
                    Spinner {
                        Layout.preferredWidth: 24
                        Layout.preferredHeight: 24
                        Layout.margins: 8
                        visible: hostRow.busy
                        color: Theme.onSurfaceColor
                    }
                    IconButton {
                        objectName: "needleResultProbe"
                        visible: !hostRow.busy
                        codePoint: 0xE5D5
                        iconColor: Theme.onSurfaceColor
                        iconSize: 20
                        enabled: popup.panel !== null
                        focusPolicy: Qt.TabFocus
                        Accessible.name: Texts.tr("needle_page_test", Texts.revision)
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        onClicked: if (popup.panel) popup.panel.probeHost(hostRow.modelData.text)
                    }
                }
            }
            Item { width: 1; height: 12 }
            ThemedButton {
                objectName: "dismissButton"
                anchors.horizontalCenter: parent.horizontalCenter
                text: Texts.tr("popup_dismiss", Texts.revision)
                onClicked: popup.closeWith(true)
            }
        }
    }
}
