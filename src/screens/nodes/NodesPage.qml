import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The nodes page: a tab per node type, each a region list, with the scrolling notice bar and
// the country button. All logic is in NodesPageState.
AppPageScaffold {
    id: page

    property string routeName: ""
    property var routeArguments: ({})

    readonly property NodesPageState nodes: Pages.nodesPage(page)

    titleText: nodes.title

    Binding {
        target: page.nodes
        property: "type"
        value: page.routeArguments && page.routeArguments.type ? page.routeArguments.type : ""
    }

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

        Rectangle {
            id: noticeBar
            objectName: "noticeBar"
            visible: page.nodes.noticeText.length > 0
            Layout.fillWidth: true
            Layout.preferredHeight: 32
            color: Theme.cardColor
            clip: true
            activeFocusOnTab: visible
            Accessible.role: Accessible.Link
            Accessible.name: page.nodes.noticeText
            Keys.onReturnPressed: page.nodes.openNoticeLink()
            Keys.onSpacePressed: page.nodes.openNoticeLink()

            Text {
                id: noticeText
                anchors.verticalCenter: parent.verticalCenter
                text: page.nodes.noticeText
                color: Theme.textColor
                font.pixelSize: 14
                maximumLineCount: 1

                NumberAnimation on x {
                    running: noticeBar.visible && noticeBar.width > 0
                    loops: Animation.Infinite
                    from: noticeBar.width
                    to: -noticeText.implicitWidth
                    duration: Math.max(4000, (noticeBar.width + noticeText.implicitWidth) * 15)
                }
            }

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: page.nodes.openNoticeLink()
            }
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
                    required property var modelData
                    type: modelData.type
                }
            }
        }
    }
}
