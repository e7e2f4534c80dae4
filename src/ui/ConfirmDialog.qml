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
    property color confirmColor: Theme.cardAccentColor
    property string cancelLabel: Texts.tr("cancel", Texts.revision)
    property bool withCancel: true
    // Whether the confirm button, the default, has the focus as the dialog opens; a body with a
    // field of its own to fill first turns it off.
    property bool confirmHasFocus: true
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

    // A text button: the label alone, with a tint of its colour while hovered, a stronger one
    // while pressed, and a tint with an outline while it has keyboard focus.
    component DialogTextButton: Button {
        id: textButton

        property color labelColor: Theme.onSurfaceColor

        flat: true
        hoverEnabled: true
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        leftPadding: 12
        rightPadding: 12
        topPadding: 6
        bottomPadding: 6
        contentItem: Text {
            text: textButton.text
            font.bold: true
            font.pixelSize: 20
            color: textButton.labelColor
        }
        background: Rectangle {
            radius: height / 2
            color: Qt.rgba(textButton.labelColor.r, textButton.labelColor.g, textButton.labelColor.b,
                           textButton.down ? 0.2 : textButton.visualFocus ? 0.12 : textButton.hovered ? 0.08 : 0)
            border.width: textButton.visualFocus ? 2 : 0
            border.color: textButton.labelColor
        }
    }

    readonly property bool hasBody: bodyColumn.children.length > 0 || bodyText.length > 0

    implicitWidth: 340
    // A screen reader announces the dialog by its title.
    Accessible.role: Accessible.Dialog
    Accessible.name: title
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
            color: Theme.cardAccentColor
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
                textFormat: Texts.isHtmlText(modelData) ? Text.RichText : Text.PlainText
                font.pixelSize: 16
                color: Theme.onSurfaceColor
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                onLinkActivated: (link) => DialogHost.openLink(link)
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

            DialogTextButton {
                id: confirmButton
                objectName: "confirmButton"
                // The default button: it has the focus when the dialog opens.
                focus: root.confirmHasFocus
                x: buttonRow.fits ? 0 : (buttonRow.width - width) / 2
                text: root.confirmLabel
                labelColor: root.confirmColor
                onClicked: root.confirm()
            }

            DialogTextButton {
                id: cancelButton
                objectName: "cancelButton"
                visible: root.withCancel
                x: buttonRow.fits ? buttonRow.width - width : (buttonRow.width - width) / 2
                y: buttonRow.fits ? 0 : confirmButton.height + 15
                text: root.cancelLabel
                labelColor: Theme.onSurfaceColor
                onClicked: root.cancel()
            }
        }
    }
}
