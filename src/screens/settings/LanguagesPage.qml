import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The supported languages, each named in itself; the current one in the accent colour. All
// logic is in LanguagesPageState.
AppPageScaffold {
    id: page

    // Made by its route's state factory; the view owns it.
    required property LanguagesPageState pageState

    readonly property LanguagesPageState languages: pageState

    titleText: Texts.tr("languages_title", Texts.revision)
    initialFocus: choices.count > 0 ? choices.itemAt(0) : null

    Component.onCompleted: if (languages) languages.start()
    Component.onDestruction: if (languages) languages.dispose()

    ColumnLayout {
        objectName: "languageList"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 12
        spacing: 10

        Repeater {
            id: choices
            model: page.languages ? page.languages.languages : []

            SettingsRow {
                id: choice
                required property var modelData
                objectName: "language_" + modelData.code
                title: modelData.name
                titleColor: modelData.current ? Theme.pageAccentColor : Theme.textColor
                // Large enough for the accent colour to read on the card.
                titleSize: 20
                hasChevron: false
                Accessible.checkable: true
                Accessible.checked: modelData.current
                onClicked: if (page.languages) page.languages.switchLanguage(modelData.code)

                MaterialIcon {
                    anchors.right: parent.right
                    anchors.rightMargin: 16
                    anchors.verticalCenter: parent.verticalCenter
                    visible: choice.modelData.current
                    codePoint: 0xE5CA
                    size: 28
                    color: Theme.pageAccentColor
                }
            }
        }
    }
}
