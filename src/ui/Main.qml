import QtQuick
import Velmorix

// A plain window: its first frame, the start page's, loads none of the controls' templates or
// style. The pages' controls take the app's font from their frame (ControlsFrame).
Window {
    id: window
    width: 420
    height: 720
    minimumWidth: 420
    maximumWidth: 420
    minimumHeight: 720
    maximumHeight: 720
    visible: true
    title: AppRootState.title
    color: Theme.pageBackgroundColor

    AppRoot {
        anchors.fill: parent
    }
}
