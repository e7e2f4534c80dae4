import QtQuick
import QtQuick.Controls.Basic
import Velmorix

ApplicationWindow {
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
