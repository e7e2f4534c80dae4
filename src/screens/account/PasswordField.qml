import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// The password field with its visibility toggle; without a toggle the eye does nothing.
AccountTextField {
    id: root

    property bool shown: false
    property bool toggleEnabled: true

    signal submitted()
    signal toggled()

    placeholderText: Texts.tr("placeholder_pass", Texts.revision)
    Accessible.name: placeholderText
    Accessible.passwordEdit: !shown
    echoMode: shown ? TextInput.Normal : TextInput.Password
    passwordCharacter: "•"
    inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhHiddenText
    rightPadding: eye.width + 4
    Keys.onReturnPressed: submitted()
    Keys.onEnterPressed: submitted()

    // Inside the field, on its white.
    IconButton {
        id: eye
        anchors.right: parent.right
        anchors.rightMargin: 2
        anchors.verticalCenter: parent.verticalCenter
        height: Math.min(implicitHeight, root.height - 4)
        width: height
        padding: 6
        focusPolicy: Qt.NoFocus
        enabled: root.toggleEnabled
        ToolTip.visible: hovered
        ToolTip.text: Texts.tr("password_visiblility_toggle", Texts.revision)
        codePoint: root.shown ? 0xe8f4 : 0xe8f5
        iconSize: 20
        iconColor: eye.enabled ? Theme.mutedInkColor : Theme.disabledInkColor
        onClicked: root.toggled()
    }
}
