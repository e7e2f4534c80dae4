import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The administrators' part of the about page: the build's and the machine's identity, the
// backend form, the needle pages in use and the needle test. All logic is in DiagnosticsPanelState.
ColumnLayout {
    id: root

    required property DiagnosticsPanelState panel

    spacing: 8
    visible: panel.shown

    component Heading: Text {
        Layout.fillWidth: true
        Layout.topMargin: 12
        font.bold: true
        font.pixelSize: 22
        color: Theme.textColor
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    component Line: Text {
        Layout.fillWidth: true
        font.pixelSize: 14
        color: Theme.textColor
        wrapMode: Text.WrapAnywhere
    }

    Repeater {
        model: root.panel.infoLines
        delegate: Line { required property string modelData; objectName: "infoLine"; text: modelData }
    }

    Heading { text: Texts.tr("app_device_info", Texts.revision) }
    Repeater {
        model: root.panel.deviceInfoLines
        delegate: Line { required property string modelData; text: modelData }
    }

    Heading { text: Texts.tr("setting_brain", Texts.revision) }
    Line { text: Texts.tr("brain_url", Texts.revision) }
    AccountTextField {
        id: hostField
        objectName: "hostField"
        Layout.fillWidth: true
        text: root.panel.initialHost
        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
        onAccepted: appField.forceActiveFocus()
    }
    Line { text: Texts.tr("brain_app", Texts.revision) }
    AccountTextField {
        id: appField
        objectName: "appField"
        Layout.fillWidth: true
        text: root.panel.initialApp
        placeholderText: root.panel.defaultApp
        inputMethodHints: Qt.ImhNoAutoUppercase
        onAccepted: root.panel.changeBackend(hostField.text, appField.text)
    }
    PillButton {
        objectName: "changeBackendButton"
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: root.width
        label: Texts.tr("brain_change", Texts.revision)
        busyProgress: root.panel.switching ? 1 : 0
        Behavior on busyProgress { NumberAnimation { duration: 300 } }
        onClicked: root.panel.changeBackend(hostField.text, appField.text)
    }

    Heading { text: Texts.tr("needle_list", Texts.revision) }
    Repeater {
        model: root.panel.needlePages
        delegate: RowLayout {
            id: row
            required property string modelData
            Layout.fillWidth: true
            Line { text: "\u2022 " + row.modelData }
            Spinner {
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                visible: root.panel.testingPages.indexOf(row.modelData) >= 0
                color: Theme.accentColor
            }
            ThemedButton {
                objectName: "needlePageTestButton"
                visible: root.panel.testingPages.indexOf(row.modelData) < 0
                labelSize: 14
                text: Texts.tr("needle_page_test", Texts.revision)
                onClicked: root.panel.testNeedlePage(row.modelData)
            }
        }
    }

    Heading { text: Texts.tr("needle_test", Texts.revision) }
    Line { text: Texts.tr("needle_url", Texts.revision) }
    AccountTextField {
        id: needleField
        objectName: "needleField"
        Layout.fillWidth: true
        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
        onAccepted: root.panel.testNeedleField(needleField.text)
    }
    PillButton {
        objectName: "needleTestButton"
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: root.width
        Layout.bottomMargin: 24
        label: Texts.tr("get_needle_domain", Texts.revision)
        busyProgress: root.panel.needleTesting ? 1 : 0
        Behavior on busyProgress { NumberAnimation { duration: 300 } }
        onClicked: root.panel.testNeedleField(needleField.text)
    }
}
