import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Velmorix

// The brand logo, the running version, what the app is for, the update check and, for
// administrators, the diagnostics panel. All logic is in AboutPageState.
AppPageScaffold {
    id: page

    // Made from the page's arguments by its route's state factory; the view owns it.
    required property AboutPageState pageState

    readonly property AboutPageState about: pageState

    // The bar has no title: the logo says whose page it is.
    titleView: Component { Item {} }
    initialFocus: updateButton.visible ? updateButton : null

    Component.onCompleted: if (about) about.start()
    Component.onDestruction: if (about) about.dispose()

    ScrollView {
        id: scroller
        anchors.fill: parent
        contentWidth: availableWidth

        // Tab walks through the whole panel: the control that takes the focus is scrolled into view.
        readonly property Item focusedItem: Window.activeFocusItem
        onFocusedItemChanged: {
            // Only a keyboard walk moves the page: focus given back after a click stays put.
            const reason = focusedItem ? focusedItem.focusReason : undefined;
            if (reason !== Qt.TabFocusReason && reason !== Qt.BacktabFocusReason)
                return;
            let inside = false;
            for (let it = focusedItem; it; it = it.parent) {
                if (it === column) {
                    inside = true;
                    break;
                }
            }
            if (!inside)
                return;
            const flick = scroller.contentItem;
            const top = focusedItem.mapToItem(column, 0, 0).y - 8;
            // Room below for the snack bar a copy shows.
            const bottom = top + focusedItem.height + 88;
            const largest = Math.max(0, flick.contentHeight - flick.height);
            if (top < flick.contentY)
                flick.contentY = Math.max(0, top);
            else if (bottom > flick.contentY + flick.height)
                flick.contentY = Math.min(largest, bottom - flick.height);
        }

        ColumnLayout {
            id: column
            width: parent.width
            spacing: 16

            FutureAssetImage {
                objectName: "pageLogo"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 16
                Layout.preferredHeight: found ? 150 : 0
                Layout.preferredWidth: page.width - 48
                assetTemplate: page.about ? page.about.logo : ""
                centresInk: true
            }

            Text {
                objectName: "versionText"
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                text: page.about ? page.about.versionText : ""
                font.bold: true
                font.pixelSize: 20
                color: Theme.textColor
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            Text {
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                text: Texts.tr("app_intent", Texts.revision)
                font.pixelSize: 16
                color: Theme.textColor
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            ThemedButton {
                id: updateButton
                objectName: "updateCheckButton"
                visible: page.about ? page.about.updateCheckShown : false
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 24
                text: Texts.tr("update_check", Texts.revision)
                onClicked: if (page.about) page.about.checkForUpdate()
            }

            // Administrators only; it goes with the role.
            Loader {
                objectName: "diagnosticsPanel"
                Layout.fillWidth: true
                Layout.leftMargin: 24
                Layout.rightMargin: 24
                active: page.about !== null && page.about.panel !== null && page.about.panel.shown
                visible: active
                sourceComponent: DiagnosticsPanel { panel: page.about.panel }
            }
        }
    }
}
