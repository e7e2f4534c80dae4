import QtQuick
import QtQuick.Templates as T
import Velmorix

// The window of the controls' templates: it hands its font and locale down to the controls of
// every page, and the controls' style is loaded with the first page that uses it, after the
// start page's first frame.
T.ApplicationWindow {
    id: window
    width: 420
    height: 720
    minimumWidth: 420
    maximumWidth: 420
    minimumHeight: 720
    maximumHeight: 720
    visible: true
    title: AppRootState.title
    locale: Qt.locale(AppRootState.localeName)
    font.family: Theme.fontFamily
    color: Theme.pageBackgroundColor

    AppRoot {
        anchors.fill: parent
    }
}
