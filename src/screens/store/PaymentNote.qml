import QtQuick
import Velmorix

// One instruction text of the payment page: rich text when it is HTML, plain otherwise; a
// numbered list reads from the left, everything else is centred.
Text {
    id: note

    // {"text", "left"} as the page state gives it.
    property var entry: ({})

    visible: text.length > 0
    text: entry.text !== undefined ? entry.text : ""
    textFormat: Texts.isHtmlText(text) ? Text.RichText : Text.PlainText
    horizontalAlignment: entry.left ? Text.AlignLeft : Text.AlignHCenter
    wrapMode: Text.Wrap
    color: Theme.textColor
}
