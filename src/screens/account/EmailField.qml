import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// The account field with mail-domain suggestions: the first Enter on a partly typed domain
// completes it, the next one submits.
AccountTextField {
    id: root

    property string hint: ""
    property int highlighted: 0
    readonly property var options: AccountForm.domainOptions(text)

    signal submitted(string text)
    signal edited(string text)

    placeholderText: hint
    inputMethodHints: Qt.ImhEmailCharactersOnly | Qt.ImhNoAutoUppercase

    onTextEdited: {
        highlighted = 0;
        edited(text);
    }
    Keys.onDownPressed: highlighted = Math.min(highlighted + 1, options.length - 1)
    Keys.onUpPressed: highlighted = Math.max(highlighted - 1, 0)
    Keys.onReturnPressed: complete()
    Keys.onEnterPressed: complete()

    function complete() {
        const submittedText = text;
        if (options.length > 0 && activeFocus) {
            text = AccountForm.withDomain(submittedText, options[Math.max(0, highlighted)]);
            cursorPosition = text.length;
            edited(text);
            return;
        }
        submitted(submittedText);
    }

    Popup {
        y: root.height
        width: Math.min(150, root.width)
        // Popups take no font from the items they sit in.
        font.family: Theme.fontFamily
        height: Math.min(112, list.contentHeight)
        padding: 0
        visible: root.activeFocus && root.options.length > 0
        closePolicy: Popup.NoAutoClose
        ListView {
            id: list
            anchors.fill: parent
            clip: true
            model: root.options
            currentIndex: root.highlighted
            highlightRangeMode: ListView.ApplyRange
            preferredHighlightBegin: height / 2 - 20
            preferredHighlightEnd: height / 2 + 20
            delegate: Rectangle {
                required property string modelData
                required property int index
                width: ListView.view.width
                height: label.implicitHeight + 20
                color: index === root.highlighted ? Theme.focusColor : Theme.surfaceColor
                Text {
                    id: label
                    anchors.fill: parent
                    anchors.margins: 10
                    text: parent.modelData
                    elide: Text.ElideRight
                    color: Theme.onSurfaceColor
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: {
                        root.text = AccountForm.withDomain(root.text, parent.modelData);
                        root.cursorPosition = root.text.length;
                        root.edited(root.text);
                    }
                }
            }
        }
    }
}
