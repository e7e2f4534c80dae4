import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The nodes page: a tab per node type, each a region list, with the scrolling notice bar and
// the country button. All logic is in NodesPageState.
AppPageScaffold {
    id: page

    // Made from the page's arguments by its route's state factory; the view owns it.
    required property NodesPageState pageState

    readonly property NodesPageState nodes: pageState

    titleText: nodes.title

    actions: IconButton {
        objectName: "countryButton"
        visible: page.nodes.countryButtonVisible
        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
        codePoint: 0xE80B
        Accessible.name: Texts.tr("country_title", Texts.revision)
        onClicked: page.nodes.showCountryDialog()
    }

    Component.onCompleted: {
        nodes.start();
        tabBar.currentIndex = Math.min(nodes.initialTab, tabBar.count - 1);
    }
    Component.onDestruction: nodes.dispose()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        NoticeBar {
            id: noticeBar
            objectName: "noticeBar"
            visible: page.nodes.noticeText.length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            text: page.nodes.noticeText
            onActivated: page.nodes.openNoticeLink()
        }

        TabBar {
            id: tabBar
            objectName: "nodeTabs"
            Layout.fillWidth: true
            background: Rectangle { color: "transparent" }

            Repeater {
                model: page.nodes.tabs
                TabButton {
                    required property var modelData
                    // The bar shares its width out; a wrapped label has no width of its own.
                    implicitWidth: 80
                    // Named for a screen reader; the label below draws it.
                    text: modelData.label
                    Accessible.name: text
                    Keys.onReturnPressed: { if (!checked) toggle(); clicked(); }
                    Keys.onEnterPressed: { if (!checked) toggle(); clicked(); }
                    contentItem: Text {
                        text: modelData.label
                        color: Theme.tabLabelColor
                        font.pixelSize: 14
                        font.bold: parent.checked
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                    }
                    background: Rectangle {
                        color: "transparent"
                        Rectangle {
                            anchors.bottom: parent.bottom
                            width: parent.width
                            height: 2
                            visible: parent.parent.checked
                            color: Theme.accentColor
                        }
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 3

            ProgressBar {
                objectName: "nodesProgress"
                anchors.fill: parent
                visible: page.nodes.loading
                indeterminate: true
            }
        }

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: tabBar.currentIndex

            Repeater {
                model: page.nodes.tabs
                RegionSelectPage {
                    id: regionList
                    required property var modelData
                    type: modelData.type
                    regions: page.nodes.makeRegionList(regionList)
                }
            }
        }
    }
}
