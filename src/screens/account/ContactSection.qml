import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The e-mail or the phone section: the new contact and the password ask for a code, the code
// confirms the change. All logic is in ContactSectionState.
AccountSection {
    id: root

    property ContactSectionState contact

    section: contact
    title: !contact ? "" : contact.type === "email" ? Texts.trFirstOf(["email_address", "email"], Texts.revision)
                                                    : Texts.tr("phone_number", Texts.revision)
    description: !contact ? "" : Texts.tr(contact.type + "_edit_desc", Texts.revision)
    onOpened: Qt.callLater(function() {
        if (!root.contact)
            return;
        (root.contact.type === "email" ? emailField : phoneField).forceActiveFocus();
    })

    Connections {
        target: root.contact
        function onCodeFieldDue() { Qt.callLater(function() { codeRow.children[0].forceActiveFocus(); }); }
        function onChanged() {
            if (root.contact && !root.contact.editing) {
                emailField.text = "";
                confirmField.text = "";
                passwordField.text = "";
                codeRow.text = "";
                phoneField.national = "";
            }
        }
    }

    EmailField {
        id: emailField
        objectName: "contactField"
        width: parent ? parent.width : 0
        visible: !!root.contact && root.contact.type === "email"
        hint: Texts.trFirstOf(["placeholder_email_new", "placeholder_email"], Texts.revision)
        onEdited: (text) => { if (root.contact) root.contact.contact = text; }
        onSubmitted: confirmField.forceActiveFocus()
    }
    // The field's error line, laid out under it.
    Text {
        objectName: "contactErrorLine"
        readonly property string error: root.contact ? root.contact.contactError : ""
        visible: emailField.visible && error !== ""
        text: error
        color: Theme.pageErrorColor
        font.pixelSize: 12
    }
    EmailField {
        id: confirmField
        objectName: "contactConfirmField"
        width: parent ? parent.width : 0
        visible: emailField.visible
        hint: Texts.trFirstOf(["placeholder_email_new_confirm", "placeholder_email_confirm"], Texts.revision)
        onEdited: (text) => { if (root.contact) root.contact.confirmation = text; }
        onSubmitted: passwordField.forceActiveFocus()
    }
    Text {
        readonly property string error: root.contact ? root.contact.confirmationError : ""
        visible: confirmField.visible && error !== ""
        text: error
        color: Theme.pageErrorColor
        font.pixelSize: 12
    }
    PhoneField {
        id: phoneField
        objectName: "contactPhoneField"
        width: parent ? parent.width : 0
        visible: !!root.contact && root.contact.type === "phone"
        language: LocaleModel.language
        isoCode: root.contact && root.contact.phone.isoCode ? root.contact.phone.isoCode : "CN"
        hint: Texts.trFirstOf(["placeholder_phone_new", "placeholder_phone"], Texts.revision)
        onValueEdited: (value) => { if (root.contact) root.contact.phone = value; }
        onSubmitted: passwordField.forceActiveFocus()
    }
    PasswordField {
        id: passwordField
        objectName: "contactPasswordField"
        width: parent ? parent.width : 0
        onTextEdited: if (root.contact) root.contact.password = text
        onToggled: shown = !shown
        onSubmitted: if (root.contact && !root.contact.codeSent) root.contact.sendCode(); else codeRow.children[0].forceActiveFocus()
    }
    PillButton {
        objectName: "codeSendButton"
        visible: !!root.contact && !root.contact.codeSent
        anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
        width: Math.min(implicitWidth, root.width)
        fontSize: 16
        label: Texts.tr("code_send", Texts.revision)
        busyProgress: root.contact && root.contact.busy ? 1 : 0
        Behavior on busyProgress { NumberAnimation { duration: 300 } }
        onClicked: if (root.contact) root.contact.sendCode()
    }
    CodeRow {
        id: codeRow
        width: parent ? parent.width : 0
        visible: !!root.contact && root.contact.codeSent
        contactType: root.contact ? root.contact.type : "email"
        hint: Texts.trFirstOf(["placeholder_verification_code", "verification_code"], Texts.revision)
        countdown: root.contact ? root.contact.countdown : 0
        resendEnabled: !!root.contact && !root.contact.busy
        onTextChanged: if (root.contact) root.contact.code = text
        onResend: if (root.contact) root.contact.sendCode()
        onSubmitted: if (root.contact) root.contact.confirm()
    }
    PillButton {
        objectName: "confirmChangeButton"
        visible: codeRow.visible
        anchors.horizontalCenter: parent ? parent.horizontalCenter : undefined
        width: Math.min(implicitWidth, root.width)
        fontSize: 16
        label: Texts.tr("confirm_change", Texts.revision)
        busyProgress: root.contact && root.contact.busy ? 1 : 0
        Behavior on busyProgress { NumberAnimation { duration: 300 } }
        onClicked: if (root.contact) root.contact.confirm()
    }
}
