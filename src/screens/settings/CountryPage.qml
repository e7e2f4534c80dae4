import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// Automatic country detection, or a country picked from a sheet of every country. All logic is
// in CountryPageState.
AppPageScaffold {
    id: page

    // Made by its route's state factory; the view owns it.
    required property CountryPageState pageState

    readonly property CountryPageState country: pageState
    readonly property bool automatic: country ? country.autoCountry : true
    property bool pickerOpen: false

    titleText: Texts.tr("country_title", Texts.revision)
    initialFocus: autoRow

    function openPicker() {
        if (!country || automatic)
            return;
        country.search = "";
        pickerOpen = true;
        searchField.forceActiveFocus(Qt.OtherFocusReason);
    }

    function closePicker() {
        pickerOpen = false;
        countryRow.forceActiveFocus(Qt.OtherFocusReason);
    }

    Component.onCompleted: if (country) country.start()
    Component.onDestruction: if (country) country.dispose()

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 12
        spacing: 10
        enabled: !page.pickerOpen

        SettingsRow {
            id: autoRow
            objectName: "autoCountryRow"
            title: Texts.tr("country_set_automatically", Texts.revision)
            hasSwitch: true
            switchOn: page.automatic
            onSwitchRequested: on => { if (page.country) page.country.setAutomatic(on) }
        }

        SettingsRow {
            id: countryRow
            objectName: "countryRow"
            title: Texts.trFirstOf(["setting_country", "menu_country"], Texts.revision)
            subtitle: page.country ? page.country.countryName : ""
            hasChevron: !page.automatic
            focusPolicy: page.automatic ? Qt.NoFocus : Qt.StrongFocus
            onClicked: page.openPicker()
        }
    }

    // The picker: a sheet over the page with rounded top corners.
    Rectangle {
        anchors.fill: parent
        visible: page.pickerOpen
        color: Theme.scrimColor
        MouseArea {
            anchors.fill: parent
            onClicked: page.closePicker()
        }
    }

    Rectangle {
        id: sheet
        objectName: "countryPicker"
        visible: page.pickerOpen
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: parent.height * 0.85
        radius: 20
        color: Theme.cardColor
        Keys.onEscapePressed: page.closePicker()

        // Square lower corners under the rounded sheet.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }

        MouseArea {
            anchors.fill: parent
        }

        ColumnLayout {
            anchors.fill: parent
            anchors.topMargin: 16
            spacing: 8

            TextField {
                id: searchField
                objectName: "countrySearch"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                placeholderText: Texts.tr("search_label", Texts.revision)
                placeholderTextColor: Theme.placeholderColor
                color: Theme.onSurfaceColor
                leftPadding: 36
                background: Rectangle {
                    radius: 8
                    color: Theme.surfaceColor
                    border.width: searchField.activeFocus ? 2 : 1
                    border.color: searchField.activeFocus ? Theme.cardAccentColor : Theme.neutralColor
                }
                text: page.country ? page.country.search : ""
                onTextEdited: if (page.country) page.country.search = text
                Keys.onDownPressed: countryList.forceActiveFocus(Qt.TabFocusReason)
                Keys.onEscapePressed: page.closePicker()

                MaterialIcon {
                    anchors.left: parent.left
                    anchors.leftMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    codePoint: 0xE567
                    size: 20
                    color: Theme.mutedInkColor
                }
            }

            ListView {
                id: countryList
                objectName: "countryList"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                activeFocusOnTab: true
                model: page.country ? page.country.countries : []
                highlightFollowsCurrentItem: true
                keyNavigationEnabled: true
                ScrollBar.vertical: ScrollBar {}
                Keys.onReturnPressed: if (currentItem) currentItem.choose()
                Keys.onEnterPressed: if (currentItem) currentItem.choose()
                Keys.onSpacePressed: if (currentItem) currentItem.choose()
                Keys.onEscapePressed: page.closePicker()

                delegate: Rectangle {
                    id: entry
                    required property var modelData
                    required property int index
                    width: ListView.view.width
                    height: 48
                    color: ListView.isCurrentItem && countryList.activeFocus ? Theme.focusColor : "transparent"

                    function choose() {
                        if (page.country)
                            page.country.pickCountry(entry.modelData.code);
                        page.closePicker();
                    }

                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 16
                        anchors.rightMargin: 16
                        spacing: 12
                        Image {
                            Layout.preferredWidth: 32
                            Layout.preferredHeight: 24
                            source: entry.modelData.flag
                            sourceSize.width: 64
                            fillMode: Image.PreserveAspectFit
                            asynchronous: true
                        }
                        Text {
                            Layout.fillWidth: true
                            text: entry.modelData.name
                            color: Theme.textColor
                            font.pixelSize: 16
                            font.bold: page.country && entry.modelData.code === page.country.country
                            elide: Text.ElideRight
                        }
                    }

                    MouseArea {
                        anchors.fill: parent
                        onClicked: entry.choose()
                    }
                }
            }
        }
    }
}
