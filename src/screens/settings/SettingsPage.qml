import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The settings: routing mode, language, country and devices. All logic is in SettingsPageState.
AppPageScaffold {
    id: page

    // Made by its route's state factory; the view owns it.
    required property SettingsPageState pageState

    readonly property SettingsPageState settings: pageState
    readonly property color globalColor: Theme.globalModeColor
    readonly property color splitColor: Theme.splitModeColor
    readonly property bool globalMode: settings ? settings.globalMode : true

    titleText: Texts.tr("setting_title", Texts.revision)
    initialFocus: routingRow

    Component.onCompleted: if (settings) settings.start()
    Component.onDestruction: if (settings) settings.dispose()

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 24
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: flick.width
            y: 12
            spacing: 10

            SettingsRow {
                id: routingRow
                objectName: "routingModeRow"
                title: Texts.tr("setting_routing_mode", Texts.revision)
                subtitle: page.globalMode ? Texts.tr("global_mode", Texts.revision)
                                          : Texts.tr("split_mode", Texts.revision)
                markColor: page.globalMode ? page.globalColor : page.splitColor
                hasSwitch: true
                switchOn: page.globalMode
                switchColor: page.globalMode ? page.globalColor : page.splitColor
                onSwitchRequested: on => { if (page.settings) page.settings.setRoutingMode(on) }
            }

            SettingsRow {
                objectName: "languageRow"
                title: Texts.trFirstOf(["setting_language", "menu_language"], Texts.revision)
                subtitle: page.settings ? page.settings.languageName : ""
                onClicked: if (page.settings) page.settings.openLanguages()
            }

            SettingsRow {
                objectName: "countryRow"
                title: Texts.trFirstOf(["setting_country", "menu_country"], Texts.revision)
                subtitle: page.settings ? page.settings.countryName : ""
                onClicked: if (page.settings) page.settings.openCountry()
            }

            SettingsRow {
                objectName: "devicesRow"
                title: Texts.tr("device_list", Texts.revision)
                onClicked: if (page.settings) page.settings.openDevices()
            }
        }
    }
}
