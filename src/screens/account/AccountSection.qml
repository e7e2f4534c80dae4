import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// A section of the account management page: its title, "update" or "cancel", the current value,
// the editor while open, and the description. All logic is in the section's state.
ColumnLayout {
    id: root

    property AccountSectionState section
    property string title: ""
    property string description: ""
    default property alias editor: editorColumn.data
    readonly property alias toggleButton: toggle

    // Called after "update" opens the editor.
    signal opened()

    spacing: 8

    RowLayout {
        Layout.fillWidth: true
        Text {
            Layout.fillWidth: true
            text: root.title
            font.pixelSize: 16
            font.bold: true
            color: Theme.textColor
            elide: Text.ElideRight
        }
        Button {
            id: toggle
            objectName: "sectionToggle"
            flat: true
            focusPolicy: Qt.TabFocus
            text: root.section && root.section.editing ? Texts.tr("cancel", Texts.revision)
                                                       : Texts.tr("update", Texts.revision)
            Accessible.name: root.title !== "" ? text + " " + root.title : text
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            contentItem: Text {
                text: toggle.text
                font.pixelSize: 16
                font.bold: true
                color: Theme.pageAccentColor
            }
            background: Rectangle {
                color: toggle.visualFocus ? Theme.focusColor : "transparent"
                radius: 4
            }
            onClicked: {
                if (!root.section)
                    return;
                if (root.section.editing) {
                    root.section.cancel();
                } else {
                    root.section.open();
                    root.opened();
                }
            }
        }
    }

    Text {
        Layout.fillWidth: true
        text: root.section ? root.section.currentValue : ""
        font.pixelSize: 14
        color: Theme.textColor
        elide: Text.ElideRight
    }

    // A column, not a layout: it sizes itself anew each time the editor opens.
    Column {
        id: editorColumn
        Layout.fillWidth: true
        visible: !!root.section && root.section.editing
        spacing: 10
    }

    Text {
        Layout.fillWidth: true
        text: root.description
        font.pixelSize: 12
        color: Theme.textColor
        wrapMode: Text.Wrap
    }
}
