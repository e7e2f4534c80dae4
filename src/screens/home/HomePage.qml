import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// The home page: the notice bar or the search bar, the plan usage card and the share button, the
// connect button with its ring and glow, the status line, the region panel and the footer advert
// (empty while the placement has none). All logic is in HomeScreenState and AdViewState.
AppPageScaffold {
    id: page

    // Made from the page's arguments by its route's state factory; the view owns it.
    required property HomeScreenState pageState

    readonly property HomeScreenState home: pageState
    // The "home_footer" banner, rotating to its next advert whenever one ends.
    readonly property AdViewState footerAdvert: Adverts.makeBanner("home_footer", page)

    leadingWidth: 112
    // The page itself: the search field does not take the keyboard on opening.
    initialFocus: page
    leading: Component {
        Row {
            height: 60
            Item { width: 8; height: 1 }
            IconButton {
                objectName: "menuButton"
                anchors.verticalCenter: parent.verticalCenter
                codePoint: page.home.menuIcon
                iconFollowsDirection: page.home.menuIconMirrored
                ToolTip.visible: hovered
                ToolTip.text: Texts.tr("menu_tooltip", Texts.revision)
                Accessible.name: Texts.tr("menu_tooltip", Texts.revision)
                onClicked: page.home.menuPressed()
            }
            IconButton {
                objectName: "signInButton"
                visible: !page.home.accountValid
                anchors.verticalCenter: parent.verticalCenter
                codePoint: page.home.hasUser ? 0xE491 : 0xE496
                ToolTip.visible: hovered
                ToolTip.text: Texts.tr("login", Texts.revision)
                Accessible.name: Texts.tr("login", Texts.revision)
                onClicked: page.home.signInPressed()
            }
        }
    }

    actions: Repeater {
        model: page.home.appBarItems
        IconButton {
            required property var modelData
            required property int index
            objectName: "appBarAction" + index
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            codePoint: modelData.icon
            iconFollowsDirection: modelData.icon_mirrored === true
            Accessible.name: Texts.tr(modelData.title, Texts.revision)
            ToolTip.visible: hovered
            ToolTip.text: Texts.tr(modelData.title, Texts.revision)
            onClicked: page.home.appBarItemPressed(index)
        }
    }

    Binding {
        target: page.home
        property: "altFlavor"
        value: Theme.isAlt
    }

    Component.onCompleted: home.start()
    Component.onDestruction: home.dispose()

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.bottomMargin: anchoredAd.height
        contentWidth: width
        contentHeight: header.height + connectArea.height
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        // While the search field has the keyboard, a tap beside it takes the focus away.
        TapHandler {
            enabled: searchBar.editing
            onTapped: page.focusOn(null)
        }

        Column {
            id: header
            width: scroller.width
            topPadding: 4
            spacing: 10

            // The configured notice, scrolling; a press opens its link.
            NoticeBar {
                id: noticeBar
                objectName: "homeNoticeBar"
                visible: page.home.noticeBarShown
                width: parent.width
                text: page.home.notices.noticeText
                onActivated: page.home.notices.openNoticeLink()
            }

            Row {
                id: actionRow
                objectName: "homeActionRow"
                x: 16
                width: parent.width - 32
                spacing: 12

                PlanUsageCard {
                    card: page.home.usageCard
                    width: (actionRow.width - 2 * actionRow.spacing) / 3
                }

                CheckInView {
                    id: checkInView
                    checkIn: page.home.makeCheckInView(checkInView)
                    width: (actionRow.width - 2 * actionRow.spacing) / 3
                    anchors.verticalCenter: parent.verticalCenter
                }

                Button {
                    id: shareButton
                    objectName: "homeShareButton"
                    readonly property var look: Theme.buttonLook("outlinedPill", visualFocus, false)
                    width: (actionRow.width - 2 * actionRow.spacing) / 3
                    height: Math.max(look.minimumHeight, implicitContentHeight + topPadding + bottomPadding)
                    leftPadding: 12
                    rightPadding: 12
                    topPadding: 5
                    bottomPadding: 5
                    focusPolicy: Qt.StrongFocus
                    text: Texts.tr("share_home", Texts.revision)
                    Accessible.name: text
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    onClicked: page.home.sharePressed()

                    contentItem: Item {
                        implicitHeight: shareLabel.implicitHeight

                        MaterialIcon {
                            id: shareIcon
                            anchors.left: parent.left
                            anchors.verticalCenter: parent.verticalCenter
                            codePoint: Theme.shareIcon
                            followsDirection: Theme.shareIconMirrored
                            size: 22
                            color: shareButton.look.foreground
                        }
                        Text {
                            id: shareLabel
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, parent.width - shareIcon.width - 6)
                            text: shareButton.text
                            font.pixelSize: 13
                            font.bold: true
                            color: shareButton.look.foreground
                            elide: Text.ElideRight
                        }
                    }

                    background: Rectangle {
                        color: shareButton.look.background
                        radius: shareButton.look.stadium ? height / 2 : shareButton.look.radius
                        border.width: shareButton.look.borderWidth
                        border.color: shareButton.look.borderColor
                    }
                }
            }

            HomeSearchBar {
                id: searchBar
                visible: page.home.searchBarShown
                bar: page.home.searchBar
                x: 16
                width: parent.width - 32
            }
        }

        // The connect area, in the middle of the room the bars leave.
        Item {
            id: connectArea
            y: header.height
            width: scroller.width
            height: Math.max(column.implicitHeight + 40, scroller.height - header.height)

            Column {
                id: column
                width: scroller.width
                y: Math.max(20, (connectArea.height - implicitHeight) / 2)
                spacing: 0

                Item {
                    id: buttonArea
                    width: parent.width
                    height: 150 + 2 * 40

                    // The glow while connected, in the mode colour, fading in over 300 ms.
                    Item {
                        objectName: "connectGlow"
                        anchors.centerIn: connectButton
                        width: 150
                        height: 150
                        opacity: page.home.glowing ? 1 : 0
                        visible: opacity > 0
                        Behavior on opacity { NumberAnimation { duration: 300 } }

                        Repeater {
                            model: 10
                            Rectangle {
                                required property int index
                                anchors.centerIn: parent
                                width: 150 + 2 * (10 + index * 7)
                                height: width
                                radius: width / 2
                                color: page.home.modeColor
                                opacity: 0.1 * (1 - index / 10)
                            }
                        }
                    }

                    Button {
                        id: connectButton
                        objectName: "connectButton"
                        anchors.centerIn: parent
                        width: 150
                        height: 150
                        focusPolicy: Qt.StrongFocus
                        padding: 0
                        Accessible.name: Texts.tr(page.home.statusKey, Texts.revision)
                        background: Rectangle {
                            radius: width / 2
                            // Tinted for keyboard focus only: a click leaves no disc behind.
                            color: connectButton.visualFocus ? Theme.focusColor : page.home.buttonBackground
                        }
                        contentItem: Item {
                            SpinningRingView {
                                id: ring
                                objectName: "connectRing"
                                anchors.centerIn: parent
                                width: page.home.ringSize + page.home.ringStroke
                                height: page.home.ringSize + page.home.ringStroke
                                color: Qt.rgba(page.home.modeColor.r, page.home.modeColor.g, page.home.modeColor.b,
                                               page.home.ringOpacity)
                                strokeWidth: page.home.ringStroke
                                arcCount: page.home.arcCount
                                spinning: page.home.spinning
                                reverse: page.home.reverse

                                FutureAssetImage {
                                    z: -1
                                    anchors.fill: parent
                                    anchors.margins: 1.5 * ring.strokeWidth
                                    anchors.bottomMargin: 2.5 * ring.strokeWidth
                                    // The glyph standing in for the picture is the button's label: the
                                    // dimmed ring tells the state, the glyph stays readable.
                                    opacity: found ? page.home.ringOpacity : 1
                                    assetTemplate: page.home.connectionImage
                                    placeholder: Component {
                                        MaterialIcon {
                                            codePoint: 0xE4E3
                                            size: 80
                                            color: page.home.glyphColor
                                        }
                                    }
                                }
                            }
                        }
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        onClicked: page.home.connectPressed()
                    }
                }

                Text {
                    objectName: "statusLine"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: Texts.tr(page.home.statusKey, Texts.revision)
                    font.bold: true
                    font.pixelSize: 18
                    color: Theme.textColor
                    elide: Text.ElideRight
                }

                Item { width: 1; height: 4; visible: unverifiedRow.visible }

                Row {
                    id: unverifiedRow
                    objectName: "internetUnverifiedRow"
                    visible: page.home.showInternetUnverified
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 4
                    MaterialIcon {
                        codePoint: 0xE5B5
                        size: 14
                        color: Theme.pageWarningColor
                    }
                    Text {
                        text: Texts.tr("internet_unverified", Texts.revision)
                        font.pixelSize: 12
                        font.bold: true
                        color: Theme.pageWarningColor
                        width: Math.min(implicitWidth, column.width - 60)
                        elide: Text.ElideRight
                    }
                }

                Item { width: 1; height: 24 }

                // The selected region and the way to the nodes page.
                RegionPanel {
                    id: regionPanel
                    objectName: "regionPanel"
                    panel: page.home.makeRegionPanel(regionPanel)
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(parent.width - 40, 380)
                }

                // The footer advert, 30 below the region panel; an anchored one sits at the
                // bottom edge instead, and leaves a gap as tall as itself here.
                Item {
                    objectName: "footerAdSlot"
                    width: parent.width
                    height: footerAd.visible ? footerAd.height + 30 : anchoredAd.height

                    AdView {
                        id: footerAd
                        objectName: "footerAd"
                        y: 30
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.min(parent.width - 40, 380)
                        height: implicitHeight
                        advert: page.footerAdvert
                        visible: showing && !advert.anchored
                    }
                }
            }
        }
    }

    // The anchored advert over the bottom edge, on black: at most 15 % of the window's height
    // and at most 90.
    Rectangle {
        id: anchoredAd
        objectName: "anchoredAdSlot"
        readonly property bool shown: !!page.footerAdvert && page.footerAdvert.hasAdvert && page.footerAdvert.anchored
        anchors.bottom: parent.bottom
        width: parent.width
        height: shown ? Math.min(anchoredView.implicitHeight, Math.min(90, (page.Window.height > 0 ? page.Window.height : 600) * 0.15)) : 0
        color: Theme.advertBackdropColor
        clip: true

        AdView {
            id: anchoredView
            objectName: "anchoredAd"
            width: parent.width
            height: parent.height
            advert: page.footerAdvert
            visible: anchoredAd.shown
        }
    }
}
