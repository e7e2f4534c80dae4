import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// The coupon entry of the checkout bar: a small button that opens into a code field with an
// apply button, or a clear button while a coupon is applied. The state is the store page's.
Item {
    id: entry

    property bool open: false
    property bool applied: false
    property string code: ""
    signal toggled()
    signal applyRequested()
    signal clearRequested()
    signal codeEdited(string text)

    implicitWidth: open ? 190 : toggle.implicitWidth
    implicitHeight: 35

    ToolButton {
        id: toggle
        objectName: "couponToggle"
        visible: !entry.open
        anchors.verticalCenter: parent.verticalCenter
        focusPolicy: Qt.TabFocus
        Keys.onReturnPressed: entry.toggled()
        Keys.onEnterPressed: entry.toggled()
        contentItem: Row {
            spacing: 4
            MaterialIcon {
                codePoint: 0xE54E
                size: 16
                color: Theme.onSurfaceColor
            }
            Text {
                text: Texts.tr("apply_coupon", Texts.revision)
                font.pixelSize: 12
                color: Theme.onSurfaceColor
            }
        }
        background: Rectangle { color: "transparent" }
        onClicked: entry.toggled()
    }

    Rectangle {
        visible: entry.open
        anchors.fill: parent
        radius: 8
        color: Theme.fieldShadeColor

        TextField {
            id: field
            objectName: "couponField"
            anchors.left: parent.left
            anchors.right: action.left
            anchors.verticalCenter: parent.verticalCenter
            leftPadding: 8
            text: entry.code
            readOnly: entry.applied
            placeholderText: Texts.tr("enter_coupon", Texts.revision)
            placeholderTextColor: Theme.mutedInkColor
            color: Theme.onSurfaceColor
            font.pixelSize: 12
            font.bold: true
            font.letterSpacing: 1.5
            background: null
            onTextEdited: entry.codeEdited(text)
            onAccepted: if (!entry.applied) entry.applyRequested()
        }

        Item {
            id: action
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            width: entry.applied ? 35 : 60

            Button {
                objectName: "couponApply"
                visible: !entry.applied
                anchors.fill: parent
                focusPolicy: Qt.TabFocus
                Keys.onReturnPressed: entry.applyRequested()
                Keys.onEnterPressed: entry.applyRequested()
                contentItem: Text {
                    text: Texts.tr("apply_button", Texts.revision)
                    font.pixelSize: 12
                    font.bold: true
                    color: Theme.storeAccentColor
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
                background: Rectangle {
                    color: Theme.surfaceColor
                    border.width: 1.7
                    border.color: Theme.storeAccentColor
                    radius: 10
                }
                onClicked: entry.applyRequested()
            }

            IconButton {
                objectName: "couponClear"
                visible: entry.applied
                anchors.centerIn: parent
                codePoint: 0xE14C
                iconSize: 18
                iconColor: Theme.onSurfaceColor
                Accessible.name: Texts.tr("clear_coupon", Texts.revision)
                onClicked: entry.clearRequested()
            }
        }
    }
}
