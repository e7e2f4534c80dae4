import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The password section: the current and the new password, changed in one request. All logic is
// in PasswordSectionState.
AccountSection {
    id: root

    property PasswordSectionState password

    section: password
    title: Texts.tr("password", Texts.revision)
    description: Texts.tr("pass_edit_desc", Texts.revision)
    onOpened: Qt.callLater(function() { currentField.forceActiveFocus(); })

    Connections {
        target: root.password
        function onChanged() {
            if (root.password && !root.password.editing) {
                currentField.text = "";
                newField.text = "";
                currentField.shown = false;
                newField.shown = false;
            }
        }
    }

    PasswordField {
        id: currentField
        objectName: "currentPasswordField"
        width: parent ? parent.width : 0
        onTextEdited: if (root.password) root.password.currentPassword = text
        onToggled: shown = !shown
        onSubmitted: newField.forceActiveFocus()
    }
    PasswordField {
        id: newField
        objectName: "newPasswordField"
        width: parent ? parent.width : 0
        placeholderText: Texts.trFirstOf(["placeholder_pass_new", "placeholder_pass_pass_set", "placeholder_pass"], Texts.revision)
        onTextEdited: if (root.password) root.password.newPassword = text
        onToggled: shown = !shown
        onSubmitted: if (root.password) root.password.submit()
    }
    PillButton {
        objectName: "passwordConfirmButton"
        anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
        width: Math.min(implicitWidth, root.width)
        fontSize: 16
        label: Texts.tr("confirm_change", Texts.revision)
        busyProgress: root.password && root.password.busy ? 1 : 0
        Behavior on busyProgress { NumberAnimation { duration: 300 } }
        onClicked: if (root.password) root.password.submit()
    }
}
