import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// The home page's search field: Enter or the search button opens what was typed as a web
// address or a web search. All logic is in HomeSearchBarState.
Rectangle {
    id: root

    required property HomeSearchBarState bar
    readonly property bool editing: field.activeFocus

    function submit() {
        root.bar.openSearchInput(field.text);
    }

    objectName: "homeSearchBar"
    implicitHeight: 48
    radius: Math.min(height / 2, Theme.pillRadius)
    color: Theme.surfaceColor
    // A thin black outline; focused, the accent's outline in the default look and none in the other.
    border.width: field.activeFocus ? Theme.searchFocusBorderWidth : 1
    border.color: field.activeFocus ? Theme.accentColor : Theme.onSurfaceColor

    // Raised from the page.
    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.topMargin: 2
        anchors.bottomMargin: -2
        radius: parent.radius
        color: Theme.raisedShadowColor
    }

    ColorArcLogoPainter {
        id: logo
        objectName: "searchLogo"
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
    }

    TextField {
        id: field
        objectName: "searchField"
        anchors.left: logo.right
        anchors.leftMargin: 8
        anchors.right: searchButton.left
        anchors.verticalCenter: parent.verticalCenter
        placeholderText: Texts.trFirstOf(["web_search_label", "search_label"], Texts.revision)
        placeholderTextColor: Theme.searchPlaceholderColor
        color: Theme.onSurfaceColor
        font.pixelSize: 15
        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
        background: null
        Accessible.name: placeholderText
        onAccepted: root.submit()
    }

    IconButton {
        id: searchButton
        objectName: "searchButton"
        anchors.right: parent.right
        anchors.rightMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        codePoint: 0xE567
        iconColor: Theme.onSurfaceColor
        focusPolicy: Qt.TabFocus
        Accessible.name: field.placeholderText
        onClicked: root.submit()
    }
}
