import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// The user-name field: always lower case, with a copy button.
AccountTextField {
    id: root

    property string hint: ""

    signal submitted()
    signal edited(string text)
    signal copied()

    placeholderText: hint
    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhPreferLowercase
    rightPadding: copyButton.width + 4
    dimmed: readOnly
    onTextEdited: {
        const lower = AccountForm.lowerCase(text);
        if (lower !== text) {
            const caret = cursorPosition;
            text = lower;
            cursorPosition = caret;
        }
        edited(text);
    }
    Keys.onReturnPressed: submitted()
    Keys.onEnterPressed: submitted()

    IconButton {
        id: copyButton
        objectName: "copyButton"
        anchors.right: parent.right
        anchors.rightMargin: 2
        anchors.verticalCenter: parent.verticalCenter
        height: Math.min(implicitHeight, root.height - 4)
        width: height
        padding: 6
        focusPolicy: Qt.NoFocus
        ToolTip.visible: hovered
        ToolTip.text: Texts.tr("copy", Texts.revision)
        codePoint: 0xe14d
        iconSize: 20
        iconColor: Theme.mutedInkColor
        onClicked: {
            root.selectAll();
            root.copy();
            root.deselect();
            root.copied();
        }
    }
}
