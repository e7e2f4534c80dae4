import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// The user-name field: always lower case, with a copy button.
TextField {
    id: root

    property string hint: ""

    signal submitted()
    signal edited(string text)
    signal copied()

    placeholderText: hint
    selectByMouse: true
    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhPreferLowercase
    rightPadding: copyButton.width + 8
    color: "black"
    background: Rectangle {
        color: root.readOnly ? "#f5f5f5" : "white"
        radius: 4
        border.color: root.activeFocus ? Theme.accentColor : "#bdbdbd"
    }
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

    ToolButton {
        id: copyButton
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        focusPolicy: Qt.NoFocus
        ToolTip.visible: hovered
        ToolTip.text: Texts.tr("copy", Texts.revision)
        contentItem: MaterialIcon { codePoint: 0xe14d; size: 20; color: "#616161" }
        onClicked: {
            root.selectAll();
            root.copy();
            root.deselect();
            root.copied();
        }
    }
}
