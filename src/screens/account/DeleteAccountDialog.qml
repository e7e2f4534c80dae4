import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// The account deletion's confirmation: "delete" confirms only once the typed text is the phrase.
ConfirmDialog {
    id: dialog

    // The account page's state: it holds the typed text and whether it is the phrase.
    property QtObject page

    readonly property bool matches: !!page && page.phraseMatches
    readonly property string message: Texts.tr("acc_deletion_msg", Texts.revision)
    readonly property string instruction: Texts.tr("confirm_delete_account_instruction", Texts.revision)

    title: Texts.tr("acc_deletion_title", Texts.revision)
    confirmLabel: Texts.tr("delete", Texts.revision)
    confirmColor: matches ? Theme.dangerColor : Theme.mutedTextColor
    // The phrase comes first.
    confirmHasFocus: false

    body: Column {
        width: 300
        spacing: 12

        Text {
            width: parent.width
            visible: dialog.message !== "" && dialog.message !== "acc_deletion_msg"
            text: dialog.message
            textFormat: Texts.isHtmlText(dialog.message) ? Text.RichText : Text.PlainText
            font.pixelSize: 16
            font.bold: true
            color: Theme.onSurfaceColor
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            visible: dialog.instruction !== "" && dialog.instruction !== "confirm_delete_account_instruction"
            text: dialog.instruction
            textFormat: Texts.isHtmlText(dialog.instruction) ? Text.RichText : Text.PlainText
            font.pixelSize: 14
            color: Theme.onSurfaceColor
            wrapMode: Text.Wrap
        }
        // The phrase itself, as it is to be typed.
        Text {
            objectName: "deletePhrase"
            width: parent.width
            text: Texts.tr("confirm_delete_account", Texts.revision)
            font.pixelSize: 16
            font.bold: true
            color: Theme.onSurfaceColor
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        AccountTextField {
            id: phraseField
            objectName: "deletePhraseField"
            width: parent.width
            focus: true
            placeholderText: Texts.tr("confirm_delete_account", Texts.revision)
            onTextChanged: if (dialog.page) dialog.page.confirmationText = text
            Keys.onReturnPressed: dialog.confirm()
            Keys.onEnterPressed: dialog.confirm()
        }
        Text {
            width: parent.width
            visible: !!dialog.page && dialog.page.phraseError
            text: Texts.tr("confirm_delete_account_error_msg", Texts.revision)
            font.pixelSize: 14
            color: Theme.dangerColor
            wrapMode: Text.Wrap
        }
    }
}
