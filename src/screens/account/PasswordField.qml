import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// The password field with its visibility toggle; without a toggle the eye does nothing.
TextField {
    id: root

    property bool shown: false
    property bool toggleEnabled: true

    signal submitted()
    signal toggled()

    placeholderText: Texts.tr("placeholder_pass", Texts.revision)
    echoMode: shown ? TextInput.Normal : TextInput.Password
    passwordCharacter: "•"
    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhHiddenText
    selectByMouse: true
    rightPadding: eye.width + 8
    color: "black"
    background: Rectangle {
        color: "white"
        radius: 4
        border.color: root.activeFocus ? Theme.accentColor : "#bdbdbd"
    }
    Keys.onReturnPressed: submitted()
    Keys.onEnterPressed: submitted()

    ToolButton {
        id: eye
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        focusPolicy: Qt.NoFocus
        enabled: root.toggleEnabled
        ToolTip.visible: hovered
        ToolTip.text: Texts.tr("password_visiblility_toggle", Texts.revision)
        contentItem: MaterialIcon {
            codePoint: root.shown ? 0xe8f4 : 0xe8f5
            size: 20
            // The field is white in every look.
            color: eye.enabled ? "#616161" : "#bdbdbd"
        }
        onClicked: root.toggled()
    }
}
