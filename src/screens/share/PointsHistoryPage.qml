import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The points history: a table of date, activity and points, one page of rows at a time. All
// logic is in PointsHistoryPageState.
AppPageScaffold {
    id: page

    // Made by its route's state factory; the view owns it.
    required property PointsHistoryPageState pageState

    readonly property PointsHistoryPageState history: pageState
    readonly property int pageIndex: history ? history.pageIndex : 0
    readonly property int pageCount: history ? history.pageCount : 1
    // The rows' cells in reading order: date, activity and points of each row.
    readonly property var cells: {
        const out = [];
        const rows = history ? history.rows : [];
        for (let i = 0; i < rows.length; ++i)
            out.push(rows[i].date, rows[i].activity, rows[i].points);
        return out;
    }

    titleText: Texts.tr("history_title", Texts.revision)
    initialFocus: pager.visible && nextButton.enabled ? nextButton : null
    watchedFlickables: [flick]

    Component.onCompleted: if (history) history.start()
    Component.onDestruction: if (history) history.dispose()

    component Cell: Text {
        Layout.topMargin: 10
        Layout.bottomMargin: 10
        Layout.leftMargin: 15
        Layout.rightMargin: 15
        color: Theme.onSurfaceColor
        font.pixelSize: 14
    }

    ProgressBar {
        objectName: "historyProgress"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 4
        visible: page.history !== null && page.history.loading
        indeterminate: true
        z: 1
    }

    Flickable {
        id: flick
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: pager.visible ? pager.top : parent.bottom
        contentWidth: width
        contentHeight: table.implicitHeight + 40
        clip: true
        ScrollBar.vertical: ScrollBar {}

        Rectangle {
            x: 20
            y: 20
            width: flick.width - 40
            height: table.implicitHeight
            radius: 8
            color: Theme.surfaceColor

            GridLayout {
                id: table
                objectName: "historyTable"
                width: parent.width
                columns: 3
                columnSpacing: 0
                rowSpacing: 0

                Cell {
                    text: Texts.tr("history_date", Texts.revision)
                    font.pixelSize: 16
                    font.bold: true
                }
                Cell {
                    Layout.fillWidth: true
                    text: Texts.tr("history_activity", Texts.revision)
                    font.pixelSize: 16
                    font.bold: true
                    elide: Text.ElideRight
                }
                Cell {
                    Layout.alignment: Qt.AlignRight
                    text: Texts.tr("history_balance", Texts.revision)
                    font.pixelSize: 16
                    font.bold: true
                }

                Repeater {
                    model: page.cells
                    delegate: Cell {
                        required property string modelData
                        required property int index
                        readonly property int column: index % 3
                        objectName: column === 1 ? "historyActivity" : ""
                        Layout.fillWidth: column === 1
                        Layout.preferredWidth: column === 1 ? 1 : -1
                        Layout.alignment: column === 2 ? Qt.AlignRight | Qt.AlignVCenter : Qt.AlignLeft | Qt.AlignVCenter
                        horizontalAlignment: column === 2 ? Text.AlignRight : Text.AlignLeft
                        wrapMode: column === 1 ? Text.Wrap : Text.NoWrap
                        text: modelData
                    }
                }
            }
        }
    }

    // Earlier and later pages of the table.
    RowLayout {
        id: pager
        objectName: "historyPager"
        visible: page.pageCount > 1
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        spacing: 12

        ThemedButton {
            id: previousButton
            objectName: "historyPreviousPage"
            labelSize: 16
            text: "\u2039"
            enabled: page.pageIndex > 0
            Accessible.name: Texts.tr("history_previous_page", Texts.revision)
            onClicked: if (page.history) page.history.previousPage()
        }
        Text {
            objectName: "historyPageText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: (page.pageIndex + 1) + " / " + page.pageCount
            color: Theme.textColor
            font.pixelSize: 16
        }
        ThemedButton {
            id: nextButton
            objectName: "historyNextPage"
            labelSize: 16
            text: "\u203A"
            enabled: page.pageIndex + 1 < page.pageCount
            Accessible.name: Texts.tr("history_next_page", Texts.revision)
            onClicked: if (page.history) page.history.nextPage()
        }
    }
}
