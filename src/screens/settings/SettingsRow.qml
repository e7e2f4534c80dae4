import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// A card of the settings pages: a title, an optional subtitle with an optional colour mark, and
// at its end a switch or a chevron. The card itself is the control: a click, Enter or Space
// activates it (a switch card flips its switch).
AbstractButton {
    id: row

    property string title: ""
    property color titleColor: Theme.textColor
    property real titleSize: 16
    property string subtitle: ""
    // A colour that marks the subtitle; transparent: none.
    property color markColor: "transparent"
    property bool hasSwitch: false
    property bool switchOn: false
    property color switchColor: Theme.accentColor
    property bool hasChevron: true

    // The switch card asks for the other position.
    signal switchRequested(bool on)

    Layout.fillWidth: true
    Layout.leftMargin: 12
    Layout.rightMargin: 12
    implicitHeight: Math.max(64, content.implicitHeight + 24)
    focusPolicy: Qt.StrongFocus
    Accessible.name: title
    Accessible.role: hasSwitch ? Accessible.CheckBox : Accessible.Button
    Accessible.checkable: hasSwitch
    Accessible.checked: switchOn

    onClicked: if (hasSwitch) switchRequested(!switchOn)
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    background: Rectangle {
        radius: 8
        color: Theme.cardColor
        Rectangle {
            anchors.fill: parent
            radius: parent.radius
            color: Theme.focusColor
            visible: row.down || row.hovered
        }
    }

    contentItem: RowLayout {
        id: content
        spacing: 12

        ColumnLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            spacing: 4
            Text {
                Layout.fillWidth: true
                text: row.title
                color: row.titleColor
                font.pixelSize: row.titleSize
                font.bold: true
                wrapMode: Text.Wrap
            }
            RowLayout {
                visible: row.subtitle.length > 0
                Layout.fillWidth: true
                spacing: 6
                Rectangle {
                    objectName: "subtitleMark"
                    visible: row.markColor.a > 0
                    width: 10
                    height: 10
                    radius: 5
                    color: row.markColor
                }
                Text {
                    objectName: "rowSubtitle"
                    Layout.fillWidth: true
                    text: row.subtitle
                    color: Theme.textColor
                    font.pixelSize: 14
                    wrapMode: Text.Wrap
                }
            }
        }

        // Drawn, not a control of its own: the card takes the keys and the clicks.
        Rectangle {
            objectName: "rowSwitch"
            visible: row.hasSwitch
            Layout.rightMargin: 16
            width: 48
            height: 26
            radius: 13
            color: row.switchOn ? row.switchColor : "transparent"
            border.width: 2
            border.color: row.switchColor
            Rectangle {
                width: 18
                height: 18
                radius: 9
                anchors.verticalCenter: parent.verticalCenter
                x: row.switchOn ? parent.width - width - 4 : 4
                color: row.switchOn ? Theme.switchKnobColor : row.switchColor
                Behavior on x { NumberAnimation { duration: 120 } }
            }
        }

        MaterialIcon {
            visible: row.hasChevron && !row.hasSwitch
            Layout.rightMargin: 12
            codePoint: 0xE15F
            color: Theme.textColor
        }
    }
}
