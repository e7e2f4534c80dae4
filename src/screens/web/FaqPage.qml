import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The questions and answers of the backend by category; a question opens to its answer and its
// link buttons. All logic is in FaqPageState.
AppPageScaffold {
    id: page

    required property FaqPageState pageState
    readonly property FaqPageState faq: pageState

    titleText: Texts.tr("faq_title", Texts.revision)
    watchedFlickables: [flick]

    Component.onCompleted: if (faq) faq.start()
    Component.onDestruction: if (faq) faq.dispose()

    ProgressBar {
        objectName: "faqProgress"
        anchors.top: parent.top
        width: parent.width
        indeterminate: true
        visible: page.faq ? page.faq.loading : false
        z: 1
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.implicitHeight + 16
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            x: 8
            y: 8
            width: flick.width - 16
            spacing: 0

            ThemedButton {
                objectName: "faqMoreButton"
                Layout.alignment: Qt.AlignTop | Qt.AlignRight
                visible: page.faq ? page.faq.moreVisible && !page.faq.loading : false
                styleName: "outlinedPill"
                labelSize: 14
                text: page.faq ? page.faq.moreLabel : ""
                onClicked: page.faq.openMore()
            }

            ColumnLayout {
                objectName: "faqEmpty"
                Layout.fillWidth: true
                Layout.topMargin: 24
                visible: page.faq ? page.faq.empty : false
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
                    objectName: "faqRefreshButton"
                    Layout.alignment: Qt.AlignHCenter
                    labelSize: 16
                    text: Texts.tr("refresh", Texts.revision)
                    onClicked: page.faq.refresh()
                }
            }

            Repeater {
                model: page.faq ? page.faq.categories : []

                delegate: ColumnLayout {
                    id: categoryColumn
                    required property var modelData
                    required property int index
                    Layout.fillWidth: true
                    spacing: 0

                    HtmlContentView {
                        objectName: "faqCategory"
                        Layout.fillWidth: true
                        Layout.topMargin: 10
                        Layout.bottomMargin: 10
                        html: categoryColumn.modelData.name
                        color: Theme.pageAccentColor
                        styleOverrides: ({"body": "text-align: center; font-size: 20px; color: "
                                                  + Theme.pageAccentColor})
                    }

                    Repeater {
                        model: categoryColumn.modelData.items

                        delegate: ColumnLayout {
                            id: entry
                            required property var modelData
                            required property int index
                            readonly property bool expanded: modelData.expanded === true
                            readonly property color entryText: expanded ? Theme.onSurfaceColor : Theme.textColor
                            Layout.fillWidth: true
                            spacing: 0

                            Rectangle {
                                Layout.fillWidth: true
                                implicitHeight: 1
                                color: Theme.textColor
                                opacity: 0.3
                            }

                            Rectangle {
                                Layout.fillWidth: true
                                implicitHeight: entryColumn.implicitHeight
                                color: entry.expanded ? Theme.openEntryColor : "transparent"

                                ColumnLayout {
                                    id: entryColumn
                                    width: parent.width
                                    spacing: 0

                                    AbstractButton {
                                        objectName: "faqQuestion"
                                        Layout.fillWidth: true
                                        focusPolicy: Qt.TabFocus
                                        padding: 12
                                        Accessible.name: entry.modelData.title
                                        Keys.onReturnPressed: clicked()
                                        Keys.onEnterPressed: clicked()
                                        onClicked: page.faq.setExpanded(categoryColumn.index, entry.index, !entry.expanded)
                                        contentItem: RowLayout {
                                            spacing: 8
                                            Text {
                                                Layout.fillWidth: true
                                                text: entry.modelData.title
                                                color: entry.entryText
                                                font.pixelSize: 16
                                                wrapMode: Text.Wrap
                                            }
                                            MaterialIcon {
                                                codePoint: entry.expanded ? 0xe5ce : 0xe5cf
                                                color: entry.entryText
                                                size: 24
                                            }
                                        }
                                        HoverHandler { cursorShape: Qt.PointingHandCursor }
                                    }

                                    HtmlContentView {
                                        objectName: "faqAnswer"
                                        visible: entry.expanded
                                        Layout.fillWidth: true
                                        Layout.leftMargin: 12
                                        Layout.rightMargin: 12
                                        topPadding: 25
                                        bottomPadding: 25
                                        html: entry.expanded ? entry.modelData.answer : ""
                                        styleOverrides: ({"body": "margin: 0; font-size: 16px; line-height: 1.38"})
                                    }

                                    Flow {
                                        visible: entry.expanded && entry.modelData.links.length > 0
                                        Layout.fillWidth: true
                                        Layout.leftMargin: 12
                                        Layout.rightMargin: 12
                                        Layout.bottomMargin: visible ? 12 : 0
                                        spacing: 8
                                        Repeater {
                                            model: entry.expanded ? entry.modelData.links : []
                                            delegate: ThemedButton {
                                                required property var modelData
                                                objectName: "faqLinkButton"
                                                labelSize: 14
                                                text: modelData.title
                                                onClicked: page.faq.openLink(modelData.uri)
                                            }
                                        }
                                    }
                                }
                            }
                        }
                    }

                    Item { implicitHeight: 20 }
                }
            }
        }
    }
}
