import QtQuick
import QtQuick.Templates as T
import Velmorix

// The frame of a page with controls: its controls take the app's font and locale from here, as
// they would from an application window's, which the plain first-frame window is not. Popups
// inherit nothing from items: they set the font themselves.
T.Control {
    readonly property Item holder: contentItem
    property Item page: null
    // The control of the page that opened the page above it.
    property Item opener: null
    property int openerReason: Qt.OtherFocusReason

    anchors.fill: parent
    padding: 0
    focusPolicy: Qt.NoFocus
    font.family: Theme.fontFamily
    locale: Qt.locale(AppRootState.localeName)
    contentItem: FocusScope {
        focus: true
    }
}
