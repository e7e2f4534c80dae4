import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// The one popup of the application. Opened through DialogHost (handle set), it reports how it
// closed to the host; on its own it only emits finished().
Rectangle {
    id: root

    property int handle: 0
    // Header: {"kind": "spinner" | "error" | "icon" | "image", "codePoint", "color", "source"}.
    property var header: null
    property string title: ""
    property string leadingMessage: ""
    property var lines: []
    // Footer: {"kind": "share", "label"}: the second button of the upgrade-or-share prompt;
    // {"kind": "answer", "label", "value"}: a text button closing with its value ("login").
    property var footer: null
    // When set, the popup shows exactly this and nothing else.
    property Component customContent: null
    property string dismissLabel: Texts.tr("popup_dismiss", Texts.revision)
    property bool dismissFullWidth: false
    property bool hideDismiss: false
    // A close icon in the corner that closes without the button's answer.
    property bool showClose: false
    property int textAlign: Text.AlignHCenter
    property color titleColor: Theme.cardAccentColor
    property var checkboxValue: null
    property string checkboxLabel: ""
    property bool hasCheckboxHandler: false
    property real maximumHeight: 672

    signal finished(var value)
    signal checkboxChanged(bool value)

    readonly property bool busyLook: header !== null && header !== undefined && header.kind === "spinner"
    readonly property color messageColor: busyLook ? Theme.busyTextColor : Theme.onSurfaceColor
    readonly property var messages: {
        const list = [];
        if (leadingMessage !== "")
            list.push(leadingMessage);
        for (let i = 0; i < lines.length; ++i)
            list.push(String(lines[i]));
        return list;
    }
    readonly property bool showCheckbox: checkboxValue !== null && checkboxValue !== undefined
                                         && checkboxLabel !== "" && hasCheckboxHandler
    property bool checkboxState: checkboxValue === true

    function closeWith(value) {
        if (handle > 0) {
            if (value === true)
                DialogHost.dismiss(handle);
            else if (value === undefined)
                DialogHost.close(handle);
            else
                DialogHost.close(handle, value);
        }
        finished(value);
    }

    function setCheckbox(value) {
        checkboxState = value;
        if (handle > 0)
            DialogHost.checkboxChanged(handle, value);
        checkboxChanged(value);
    }

    implicitWidth: 340
    // A screen reader announces the popup by its title, or its first line without one.
    Accessible.role: Accessible.Dialog
    Accessible.name: title !== "" ? title : messages.length > 0 ? String(messages[0]).replace(/<[^>]*>/g, "") : ""
    implicitHeight: Math.min(scroll.implicitHeight, maximumHeight)
    color: busyLook ? "transparent" : Theme.dialogBackground
    radius: 4

    IconButton {
        objectName: "popupCloseButton"
        z: 1
        visible: root.showClose
        anchors.top: parent.top
        anchors.right: parent.right
        codePoint: 0xEF5A
        iconColor: root.messageColor
        Accessible.name: Texts.tr("close", Texts.revision)
        onClicked: root.closeWith(false)
    }

    ScrollHintView {
        id: scroll
        anchors.fill: parent
        padding: 20

        Loader {
            width: parent.width
            active: root.customContent !== null
            sourceComponent: root.customContent
        }

        Column {
            width: parent.width
            visible: root.customContent === null

            Item {
                width: parent.width
                height: headerLoader.item ? headerLoader.item.implicitHeight + 40 : 0
                visible: headerLoader.item !== null

                Loader {
                    id: headerLoader
                    y: 10
                    anchors.horizontalCenter: parent.horizontalCenter
                    active: root.header !== null && root.header !== undefined
                    sourceComponent: !root.header ? null
                        : root.header.kind === "spinner" ? spinnerHeader
                        : root.header.kind === "error" ? errorHeader
                        : root.header.kind === "icon" ? iconHeader : imageHeader
                }
            }

            Text {
                width: parent.width
                visible: root.title !== ""
                text: root.title
                font.bold: true
                font.pixelSize: 26
                color: root.titleColor
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            Item {
                width: 1
                height: 10
                visible: root.messages.length > 0 && (root.title !== "" || headerLoader.item !== null)
            }

            Repeater {
                model: root.messages

                Column {
                    id: entry
                    required property string modelData
                    required property int index
                    width: parent ? parent.width : 0

                    Text {
                        objectName: "popupLine"
                        readonly property bool html: Texts.isHtmlText(entry.modelData)
                        width: parent.width
                        text: entry.modelData
                        textFormat: html ? Text.RichText : Text.PlainText
                        font.pixelSize: 16
                        lineHeight: html ? 1.38 : 1.0
                        color: root.messageColor
                        // HTML sits centred in the column like the rest; textAlign is for plain lines.
                        horizontalAlignment: html ? Text.AlignHCenter : root.textAlign
                        wrapMode: Text.Wrap
                        onLinkActivated: (link) => DialogHost.openLink(link)
                    }

                    Item {
                        width: parent.width
                        height: 40
                        visible: entry.index < root.messages.length - 1

                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width
                            height: 2
                            color: Theme.accentColor
                        }
                    }
                }
            }

            Item {
                width: 1
                height: 20
                visible: !root.hideDismiss
            }

            ThemedButton {
                objectName: "dismissButton"
                visible: !root.hideDismiss
                // The default button: it has the focus when the popup opens.
                focus: visible
                anchors.horizontalCenter: parent.horizontalCenter
                width: root.dismissFullWidth ? parent.width : Math.min(parent.width, implicitWidth)
                text: root.dismissLabel
                onClicked: root.closeWith(true)
            }

            Item {
                width: parent.width
                height: checkRow.implicitHeight + 20
                visible: root.showCheckbox

                Row {
                    id: checkRow
                    y: 10
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 4

                    CheckBox {
                        id: box
                        objectName: "popupCheckbox"
                        checked: root.checkboxState
                        onToggled: root.setCheckbox(checked)
                    }

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth, scroll.width - 40 - box.width - 4)
                        text: root.checkboxLabel
                        font.pixelSize: 14
                        fontSizeMode: Text.HorizontalFit
                        minimumPixelSize: 8
                        color: Theme.onSurfaceColor
                    }
                }

                MouseArea {
                    anchors.fill: checkRow
                    cursorShape: Qt.PointingHandCursor
                    onClicked: root.setCheckbox(!root.checkboxState)
                    z: -1
                }
            }

            Item {
                width: 1
                height: 20
                visible: footerLoader.item !== null
            }

            Loader {
                id: footerLoader
                width: parent.width
                active: root.footer !== null && root.footer !== undefined
                sourceComponent: shareFooter
            }
        }
    }

    Component {
        id: spinnerHeader
        Spinner {
            strokeWidth: 4
            color: Theme.accentColor
        }
    }

    Component {
        id: errorHeader
        ErrorImage {}
    }

    Component {
        id: iconHeader
        MaterialIcon {
            codePoint: root.header.codePoint || 0
            size: root.header.size || 60
            color: root.header.color || Theme.cardAccentColor
        }
    }

    Component {
        id: imageHeader
        Image {
            source: root.header.source || ""
            fillMode: Image.PreserveAspectFit
        }
    }

    Component {
        id: shareFooter
        ThemedButton {
            objectName: "shareButton"
            styleName: "popup"
            text: root.footer ? String(root.footer.label || "") : ""
            onClicked: root.closeWith(root.footer && root.footer.kind === "answer" ? root.footer.value : "share")
        }
    }
}
