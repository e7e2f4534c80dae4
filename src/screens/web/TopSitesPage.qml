import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// Recommended sites by category: a bar of categories and the selected one's sites, "featured" as
// a grid of cards, and the "top_sites_header" advert at the bottom (nothing while the placement has
// none). After connecting it shows as a sheet that closes itself after a countdown unless kept
// open. All logic is in TopSitesPageState and AdViewState.
AppPageScaffold {
    id: page

    required property TopSitesPageState pageState
    readonly property TopSitesPageState sites: pageState
    readonly property color selectedColor: Theme.selectedTabColor
    // The page's banner, rotating to its next advert whenever one ends.
    readonly property AdViewState headerAdvert: Adverts.makeBanner("top_sites_header", page)

    titleText: Texts.tr("top_sites", Texts.revision)
    initialFocus: hideBox

    Component.onCompleted: if (sites) sites.start()
    Component.onDestruction: if (sites) sites.dispose()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        ProgressBar {
            objectName: "topSitesProgress"
            Layout.fillWidth: true
            indeterminate: true
            visible: page.sites ? page.sites.loading : false
        }

        Flow {
            Layout.fillWidth: true
            Layout.margins: 8
            spacing: 10

            CheckBox {
                id: hideBox
                objectName: "hideSitesBox"
                focusPolicy: Qt.TabFocus
                checked: page.sites ? !page.sites.showSitesOnConnect : false
                text: page.sites ? page.sites.hideLabel : ""
                onToggled: page.sites.toggleShowSitesOnConnect()
                Accessible.name: text
                Keys.onReturnPressed: toggled()
                contentItem: Text {
                    leftPadding: hideBox.indicator.width + 6
                    text: hideBox.text
                    color: Theme.textColor
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.Wrap
                }
            }
            ThemedButton {
                objectName: "topSitesMoreButton"
                visible: page.sites ? page.sites.moreVisible : false
                styleName: "outlinedPill"
                labelSize: 14
                text: page.sites ? page.sites.moreLabel : ""
                onClicked: page.sites.openMore()
            }
        }

        Flow {
            objectName: "stayOpenRow"
            Layout.fillWidth: true
            Layout.leftMargin: 8
            Layout.rightMargin: 8
            Layout.bottomMargin: 8
            visible: page.sites ? page.sites.shownOnConnect : false
            spacing: 10

            CheckBox {
                id: stayBox
                objectName: "stayOpenBox"
                focusPolicy: Qt.TabFocus
                checked: page.sites ? page.sites.sitesStayOpen : false
                text: Texts.tr("stay_open", Texts.revision)
                onToggled: page.sites.toggleStayOpen()
                Accessible.name: text
                Keys.onReturnPressed: toggled()
                contentItem: Text {
                    leftPadding: stayBox.indicator.width + 6
                    text: stayBox.text
                    color: Theme.textColor
                    verticalAlignment: Text.AlignVCenter
                }
            }
            Text {
                objectName: "dismissCountdown"
                height: stayBox.height
                visible: page.sites ? page.sites.countdownRunning : false
                text: page.sites ? page.sites.countdownText : ""
                color: Theme.textColor
                verticalAlignment: Text.AlignVCenter
            }
        }

        ColumnLayout {
            objectName: "topSitesEmpty"
            Layout.fillWidth: true
            Layout.margins: 16
            visible: page.sites ? page.sites.empty : false
            spacing: 20
            Text {
                Layout.fillWidth: true
                text: Texts.tr("empty_content", Texts.revision)
                color: Theme.textColor
                font.pixelSize: 16
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            ThemedButton {
                objectName: "topSitesRefreshButton"
                Layout.alignment: Qt.AlignHCenter
                labelSize: 16
                text: Texts.tr("refresh", Texts.revision)
                onClicked: page.sites.refresh()
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: page.sites ? page.sites.categories.length > 0 : false
            spacing: 0

            // The categories, their names aligned as configured.
            ListView {
                id: bar
                objectName: "categoryBar"
                Layout.fillHeight: true
                Layout.preferredWidth: Math.min(widest + 2, page.sites ? page.sites.barMaxWidth(page.width) : 67)
                property real widest: 0
                clip: true
                model: page.sites ? page.sites.categoryLabels : []
                activeFocusOnTab: true
                keyNavigationEnabled: true
                Keys.onReturnPressed: if (currentItem) currentItem.choose()
                Keys.onSpacePressed: if (currentItem) currentItem.choose()

                delegate: Rectangle {
                    id: categoryItem
                    required property var modelData
                    required property int index
                    readonly property bool selected: page.sites && page.sites.selectedCategory === modelData.name
                    function choose() { page.sites.selectCategory(modelData.name) }
                    Accessible.role: Accessible.PageTab
                    Accessible.name: modelData.label
                    Accessible.selected: selected
                    width: bar.width - 2
                    height: label.implicitHeight
                    color: bar.activeFocus && ListView.isCurrentItem ? Theme.focusColor : "transparent"

                    Text {
                        id: label
                        width: parent.width
                        leftPadding: 8
                        rightPadding: 10
                        topPadding: 10
                        bottomPadding: 10
                        text: categoryItem.modelData.label
                        font.pixelSize: 12
                        color: categoryItem.selected ? page.selectedColor : Theme.textColor
                        horizontalAlignment: page.sites ? page.sites.categoryAlignment : Text.AlignRight
                        wrapMode: Text.Wrap
                        Component.onCompleted: bar.widest = Math.max(bar.widest, implicitWidth)
                    }
                    Rectangle {
                        anchors.right: parent.right
                        width: 2
                        height: parent.height
                        color: categoryItem.selected ? page.selectedColor : "transparent"
                    }
                    TapHandler { onTapped: categoryItem.choose() }
                    HoverHandler { cursorShape: Qt.PointingHandCursor }
                }

                Rectangle {
                    anchors.right: parent.right
                    width: 2
                    height: parent.height
                    color: Theme.neutralColor
                    opacity: 0.4
                }
            }

            Flickable {
                id: area
                objectName: "siteArea"
                Layout.fillWidth: true
                Layout.fillHeight: true
                contentWidth: width
                contentHeight: page.sites && page.sites.featuredSelected ? cards.height + 16 : tiles.height
                clip: true
                ScrollBar.vertical: ScrollBar {}

                readonly property int columns: page.sites ? page.sites.columnsFor(width - 16) : 5
                readonly property real cardWidth: (width - 16 - 8 * (columns - 1)) / columns

                Flow {
                    id: cards
                    x: 8
                    width: area.width - 16
                    spacing: 8
                    visible: page.sites ? page.sites.featuredSelected : false
                    Repeater {
                        model: page.sites && page.sites.featuredSelected ? page.sites.sites : []
                        delegate: AbstractButton {
                            id: card
                            required property var modelData
                            required property int index
                            objectName: "topSiteCard"
                            width: area.cardWidth
                            focusPolicy: Qt.TabFocus
                            bottomPadding: 16
                            Accessible.name: modelData.title
                            Keys.onReturnPressed: clicked()
                            onClicked: page.sites.openSite(index)
                            contentItem: Column {
                                spacing: 5
                                SiteLogo {
                                    width: card.width
                                    height: 40
                                    url: card.modelData.logo
                                }
                                Text {
                                    width: card.width
                                    text: card.modelData.title
                                    font.pixelSize: Math.max(8, 0.18 * card.width)
                                    color: Theme.textColor
                                    horizontalAlignment: Text.AlignHCenter
                                    elide: Text.ElideRight
                                }
                            }
                            HoverHandler { cursorShape: card.modelData.link !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor }
                        }
                    }
                }

                Column {
                    id: tiles
                    x: 5
                    width: area.width - 10
                    visible: page.sites ? !page.sites.featuredSelected : false
                    Repeater {
                        model: page.sites && !page.sites.featuredSelected ? page.sites.sites : []
                        delegate: AbstractButton {
                            id: tile
                            required property var modelData
                            required property int index
                            objectName: "topSiteTile"
                            width: tiles.width
                            focusPolicy: Qt.TabFocus
                            Accessible.name: modelData.title
                            Keys.onReturnPressed: clicked()
                            onClicked: page.sites.openSite(index)
                            contentItem: Column {
                                Row {
                                    padding: 3
                                    spacing: 5
                                    SiteLogo {
                                        width: 50
                                        height: 40
                                        url: tile.modelData.logo
                                    }
                                    Column {
                                        width: tile.width - 64
                                        Text {
                                            width: parent.width
                                            text: tile.modelData.title
                                            font.pixelSize: 12
                                            font.bold: true
                                            color: Theme.textColor
                                            elide: Text.ElideRight
                                        }
                                        HtmlContentView {
                                            width: parent.width
                                            html: tile.modelData.body
                                            color: Theme.textColor
                                            opacity: 0.75
                                            styleOverrides: ({"body": "font-size: 10px; margin: 0", "p": "margin: 0"})
                                        }
                                    }
                                }
                                Rectangle {
                                    x: 58
                                    width: tile.width - 61
                                    height: 2
                                    color: Theme.neutralColor
                                    opacity: 0.4
                                }
                                Item { width: 1; height: 3 }
                            }
                            HoverHandler { cursorShape: tile.modelData.link !== "" ? Qt.PointingHandCursor : Qt.ArrowCursor }
                        }
                    }
                }
            }
        }

        // The banner below the sites, 8 around it. Its slot takes the page's width, so the
        // advert's own width never feeds back into the layout.
        Item {
            objectName: "topSitesHeaderAdSlot"
            Layout.fillWidth: true
            Layout.preferredHeight: headerAd.showing ? headerAd.height + 16 : 0
            visible: headerAd.showing

            AdView {
                id: headerAd
                objectName: "topSitesHeaderAd"
                y: 8
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width - 16, 380)
                height: implicitHeight
                advert: page.headerAdvert
            }
        }
    }
}
