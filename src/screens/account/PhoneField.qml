import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The international phone number: a country picker (flags, search, names in the app's
// language, dial codes) and the national number. value is {phone, dialCode, isoCode}.
RowLayout {
    id: root

    property string hint: ""
    property string language: "en"
    property string isoCode: "CN"
    property alias national: number.text
    readonly property var value: countries.phoneValue(isoCode, number.text)

    signal valueEdited(var value)
    signal submitted()

    spacing: 6

    PhoneCountryModel {
        id: countries
        language: root.language
    }

    Button {
        id: countryButton
        enabled: root.enabled
        Layout.preferredHeight: number.implicitHeight
        contentItem: RowLayout {
            spacing: 4
            Image {
                source: countries.flagOf(root.isoCode)
                sourceSize: Qt.size(20, 15)
                visible: status === Image.Ready
            }
            Text {
                text: countries.dialCodeOf(root.isoCode)
                color: Theme.onSurfaceColor
            }
            MaterialIcon { codePoint: 0xe5c5; size: 18; color: Theme.mutedInkColor }
        }
        // White like the number beside it, which the dial code reads on in both looks.
        background: Rectangle {
            color: countryButton.down ? Theme.fieldShadeColor : root.enabled ? Theme.surfaceColor : Theme.fieldDisabledColor
            radius: 4
            border.color: Theme.outlineColor
        }
        onClicked: picker.open()
    }

    AccountTextField {
        id: number
        objectName: "phoneNumberField"
        Layout.fillWidth: true
        placeholderText: root.hint
        maximumLength: AccountForm.phoneMaxLength()
        inputMethodHints: Qt.ImhDialableCharactersOnly
        dimmed: !root.enabled
        // textEdited comes before textChanged, so value's binding has not seen this key yet.
        onTextEdited: root.valueEdited(countries.phoneValue(root.isoCode, text))
        Keys.onReturnPressed: root.submitted()
        Keys.onEnterPressed: root.submitted()
    }

    Popup {
        id: picker
        // Popups take no font from the items they sit in.
        font.family: Theme.fontFamily
        y: root.height + 4
        width: root.width
        height: 360
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onOpened: search.forceActiveFocus()
        onClosed: search.text = ""

        ColumnLayout {
            anchors.fill: parent
            TextField {
                id: search
                Layout.fillWidth: true
                placeholderText: Texts.tr("country_dial_code_search", Texts.revision)
                onTextChanged: countries.search = text
            }
            ListView {
                id: list
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                model: countries
                ScrollBar.vertical: ScrollBar {}
                delegate: ItemDelegate {
                    required property string isoCode
                    required property string name
                    required property string dialCode
                    required property string flag
                    width: ListView.view.width
                    contentItem: RowLayout {
                        Image { source: flag; sourceSize: Qt.size(20, 15) }
                        Text {
                            text: name
                            Layout.fillWidth: true
                            elide: Text.ElideRight
                            color: Theme.textColor
                        }
                        Text { text: dialCode; color: Theme.textColor }
                    }
                    onClicked: {
                        root.isoCode = isoCode;
                        picker.close();
                        root.valueEdited(root.value);
                    }
                }
            }
        }
    }
}
