import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// The yes-or-no dialog: confirm closes with true (when the guard agrees), cancel with nothing.
Rectangle {
    id: root

    property int handle: 0
    property string title: ""
    property alias body: bodyColumn.data
    // Plain text paragraphs for callers that pass no views (the dialog host).
    property var bodyText: []
    property var confirmGuard: null
    property string confirmLabel: Texts.tr("confirm", Texts.revision)
    property color confirmColor: Theme.accentColor
    property string cancelLabel: Texts.tr("cancel", Texts.revision)
    property bool withCancel: true
    property real maximumHeight: 672

    signal finished(var value)

    function confirm() {
        if (handle > 0) {
            if (DialogHost.confirm(handle))
                finished(true);
            return;
        }
        if (typeof confirmGuard === "function" && confirmGuard() !== true)
            return;
        finished(true);
    }

    function cancel() {
        if (handle > 0)
            DialogHost.close(handle);
        finished(undefined);
    }

    readonly property bool hasBody: bodyColumn.children.length > 0 || bodyText.length > 0

    implicitWidth: 340
    implicitHeight: Math.min(scroll.implicitHeight, maximumHeight)
    color: Theme.dialogBackground
    radius: 8

    ScrollHintView {
        id: scroll
        anchors.fill: parent
        padding: 20

        Text {
            width: parent.width
            text: root.title
            font.bold: true
            font.pixelSize: 26
            color: Theme.accentColor
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        Item {
            width: 1
            height: root.hasBody ? 20 : 0
        }

        Column {
            id: bodyColumn
            width: parent.width
        }

        Repeater {
            model: root.bodyText
            Text {
                required property string modelData
                width: scroll.width - 40
                text: modelData
                font.pixelSize: 16
                color: "black"
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }

        Item {
            width: 1
            height: 20
        }

        Item {
            id: buttonRow
            readonly property bool fits: confirmButton.implicitWidth + (root.withCancel ? cancelButton.implicitWidth + 15 : 0) <= width
            width: parent.width
            implicitHeight: fits || !root.withCancel ? confirmButton.implicitHeight
                                                     : confirmButton.implicitHeight + 15 + cancelButton.implicitHeight

            Button {
                id: confirmButton
                objectName: "confirmButton"
                flat: true
                x: buttonRow.fits ? 0 : (buttonRow.width - width) / 2
                text: root.confirmLabel
                contentItem: Text {
                    text: confirmButton.text
                    font.bold: true
                    font.pixelSize: 20
                    color: root.confirmColor
                }
                background: Item {}
                onClicked: root.confirm()
            }

            Button {
                id: cancelButton
                objectName: "cancelButton"
                visible: root.withCancel
                flat: true
                x: buttonRow.fits ? buttonRow.width - width : (buttonRow.width - width) / 2
                y: buttonRow.fits ? 0 : confirmButton.height + 15
                text: root.cancelLabel
                contentItem: Text {
                    text: cancelButton.text
                    font.bold: true
                    font.pixelSize: 20
                    color: "black"
                }
                background: Item {}
                onClicked: root.cancel()
            }
        }
    }
}
