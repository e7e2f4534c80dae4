import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The administrators' part of the about page: the build's and the machine's identity, the launch
// parameters, the backend form, every probe of the run, the host and needle lists with a copy and
// a probe on each row, and the needle test. All logic is in DiagnosticsPanelState.
ColumnLayout {
    id: root

    required property DiagnosticsPanelState panel

    // Channel names and the channel line stand out from the headings.
    readonly property color channelColor: Theme.channelColor
    readonly property color rowIconColor: Theme.diagnosticsIconColor
    // The probes' marks: read against the page in both looks.
    readonly property color answeredColor: Theme.probeAnsweredColor

    spacing: 8
    visible: panel.shown

    component Heading: Text {
        Layout.fillWidth: true
        Layout.topMargin: 12
        font.bold: true
        font.pixelSize: 26
        color: Theme.pageAccentColor
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
    component SmallHeading: Text {
        Layout.fillWidth: true
        Layout.topMargin: 8
        font.bold: true
        font.pixelSize: 16
        color: Theme.pageAccentColor
        wrapMode: Text.Wrap
    }
    // Hosts and launch parameters come from outside: never read as markup.
    component Line: Text {
        Layout.fillWidth: true
        textFormat: Text.PlainText
        font.pixelSize: 14
        color: Theme.textColor
        wrapMode: Text.WrapAnywhere
    }
    // One host or needle page: its text, a copy button and its test (a spinner while it runs).
    component HostRow: RowLayout {
        id: hostRow
        required property var row
        property bool needles: false
        readonly property bool busy: root.panel.busyTexts.indexOf(row.text) >= 0
        Layout.fillWidth: true
        spacing: 4

        Line { objectName: "hostRowText"; text: "\u2022 " + hostRow.row.label }
        IconButton {
            objectName: "hostCopyButton"
            codePoint: 0xE14D
            iconColor: root.rowIconColor
            iconSize: 20
            focusPolicy: Qt.TabFocus
            Accessible.name: Texts.tr("copy", Texts.revision)
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: root.panel.copyText(hostRow.row.text)
        }
        Spinner {
            objectName: "hostRowSpinner"
            Layout.preferredWidth: 24
            Layout.preferredHeight: 24
            Layout.margins: 8
            visible: hostRow.busy
            color: Theme.pageWarningColor
        }
        ThemedButton {
            objectName: hostRow.needles ? "needlePageTestButton" : "hostProbeButton"
            visible: !hostRow.busy
            labelSize: 14
            text: Texts.tr("needle_page_test", Texts.revision)
            onClicked: hostRow.needles ? root.panel.testNeedlePage(hostRow.row.text)
                                       : root.panel.probeHost(hostRow.row.text)
        }
    }

    Repeater {
        model: root.panel.infoLines
        delegate: Line { required property string modelData; objectName: "infoLine"; text: modelData }
    }

    SmallHeading { text: Texts.tr("clipboard_data", Texts.revision) }
    Repeater {
        model: root.panel.launchLines
        delegate: Line { required property string modelData; objectName: "launchLine"; text: modelData }
    }

    SmallHeading { text: Texts.tr("app_device_info", Texts.revision) }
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
        placeholderText: root.panel.hostHint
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

    Heading { text: Texts.tr("domain_result", Texts.revision) }
    Repeater {
        model: root.panel.probeResults
        delegate: RowLayout {
            id: result
            required property var modelData
            objectName: "probeResultRow"
            Layout.fillWidth: true
            spacing: 6
            Line { text: "\u2022 " + result.modelData.label }
            Text {
                objectName: "probeResultTime"
                text: result.modelData.duration.length > 0
                      ? result.modelData.started + "  " + result.modelData.duration
                      : result.modelData.started
                font.pixelSize: 12
                color: Theme.textColor
            }
            Spinner {
                objectName: "probeResultSpinner"
                Layout.preferredWidth: 24
                Layout.preferredHeight: 24
                visible: result.modelData.status === 0
                color: Theme.pageWarningColor
            }
            MaterialIcon {
                objectName: "probeResultMark"
                visible: result.modelData.status !== 0
                codePoint: result.modelData.status > 0 ? 0xE5CA : 0xE16A
                color: result.modelData.status > 0 ? root.answeredColor : Theme.pageErrorColor
                size: 24
            }
        }
    }

    Repeater {
        model: root.panel.hostSections
        delegate: ColumnLayout {
            id: section
            required property var modelData
            Layout.fillWidth: true
            spacing: 8

            Heading {
                visible: section.modelData.heading.length > 0
                text: visible ? Texts.tr(section.modelData.heading, Texts.revision) : ""
            }
            Text {
                objectName: "channelLine"
                Layout.fillWidth: true
                visible: section.modelData.note.length > 0
                text: section.modelData.note
                font.bold: true
                font.pixelSize: 20
                color: root.channelColor
                wrapMode: Text.WrapAnywhere
            }
            Text {
                objectName: "channelName"
                Layout.fillWidth: true
                visible: section.modelData.channel.length > 0
                text: section.modelData.channel
                font.bold: true
                font.pixelSize: 20
                color: root.channelColor
                horizontalAlignment: Text.AlignHCenter
            }
            Repeater {
                model: section.modelData.rows
                delegate: HostRow {
                    required property var modelData
                    row: modelData
                    needles: section.modelData.needles
                }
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
