import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The verification-code field and, except for a user name, the resend link with its countdown.
ColumnLayout {
    id: root

    property alias text: field.text
    property string hint: ""
    property int countdown: 0
    property string contactType: "email"
    property bool resendEnabled: true

    signal submitted()
    signal resend()

    spacing: 6

    AccountTextField {
        id: field
        objectName: "codeField"
        Layout.fillWidth: true
        placeholderText: root.hint
        inputMethodHints: Qt.ImhDigitsOnly
        validator: RegularExpressionValidator { regularExpression: /[0-9]*/ }
        onTextEdited: {
            const digits = AccountForm.digitsOnly(text);
            if (digits !== text)
                text = digits;
        }
        Keys.onReturnPressed: root.submitted()
        Keys.onEnterPressed: root.submitted()
    }

    RowLayout {
        visible: root.contactType !== "username"
        Layout.fillWidth: true
        Text {
            text: Texts.tr("code_not_receive", Texts.revision)
            font.pixelSize: 14
            color: Theme.textColor
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }
        Text {
            id: resendLink
            readonly property bool active: root.countdown < 1 && root.resendEnabled
            text: root.countdown < 1 ? Texts.tr("code_resend", Texts.revision)
                                     : root.countdown + Texts.tr("second_unit", Texts.revision)
            font.pixelSize: 16
            font.bold: true
            color: active ? Theme.pageAccentColor : Theme.textColor
            // Always a stop: the focus stays on it while its countdown runs after a resend.
            activeFocusOnTab: true
            Accessible.role: Accessible.Link
            Accessible.name: text
            Keys.onReturnPressed: if (active) root.resend()
            Keys.onSpacePressed: if (active) root.resend()
            MouseArea {
                anchors.fill: parent
                enabled: resendLink.active
                cursorShape: Qt.PointingHandCursor
                onClicked: root.resend()
            }
        }
    }
}
