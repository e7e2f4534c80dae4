import QtQuick
import QtQuick.Layouts
import Velmorix

// The side menu: the configured sections and, at the bottom, signing in or out. An entry
// opens its page in the menu's place. All logic is in SideMenuState.
AppPageScaffold {
    id: page

    // Made by the route's state factory; the view owns it.
    required property SideMenuState pageState

    readonly property SideMenuState menu: pageState
    readonly property real scale: menu.fontScale

    background: menu.backgroundImage !== "" ? { "image": menu.backgroundImage } : undefined
    titleView: Component {
        FutureAssetImage {
            height: 30
            width: 160
            assetTemplate: page.menu.logoTemplate
        }
    }
    // The page opens on its first entry.
    property Item firstEntry: null
    initialFocus: firstEntry !== null ? firstEntry : signEntry

    Component.onCompleted: menu.start()
    Component.onDestruction: menu.dispose()

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 0

        ScrollHintView {
            Layout.fillWidth: true
            Layout.fillHeight: true

            Repeater {
                id: sections
                model: page.menu.sections

                Column {
                    id: section
                    required property var modelData
                    required property int index
                    width: parent ? parent.width : 0

                    // The gap between two sections with entries.
                    Item {
                        width: 1
                        height: section.index > 0 && section.modelData.length > 0 ? page.menu.sectionMargin : 0
                    }

                    Repeater {
                        model: section.modelData
                        MenuEntry {
                            required property var modelData
                            required property int index
                            objectName: "menuEntry_" + modelData.route
                            width: section.width
                            enabled: modelData.enabled
                            Component.onCompleted: if (section.index === 0 && index === 0) page.firstEntry = this
                            codePoint: modelData.icon !== undefined ? modelData.icon : 0
                            iconFollowsDirection: modelData.icon_mirrored === true
                            title: Texts.tr(modelData.title, Texts.revision)
                            tint: modelData.color !== undefined ? modelData.color : Theme.pageAccentColor
                            iconSize: 24 * page.scale
                            titleSize: modelData.font_size !== undefined ? modelData.font_size : 20 * page.scale
                            entryPadding: page.menu.verticalPadding
                            onClicked: page.menu.openEntry(section.index, index)
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.textColor
        }

        MenuEntry {
            id: signEntry
            objectName: "signEntry"
            Layout.fillWidth: true
            codePoint: page.menu.signIcon
            iconFollowsDirection: page.menu.signIconMirrored
            title: Texts.tr(page.menu.signTitle, Texts.revision)
            iconSize: 24 * page.scale
            titleSize: 20 * page.scale
            entryPadding: page.menu.verticalPadding
            onClicked: page.menu.openSignEntry()
        }
    }
}
