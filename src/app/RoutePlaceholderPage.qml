import QtQuick
import Velmorix

// Stands in for a route whose page is not part of the program yet: names the route.
AppPageScaffold {
    id: page

    property string routeName: ""
    property var routeArguments: ({})

    titleText: routeName

    Text {
        anchors.centerIn: parent
        width: parent.width - 40
        text: page.routeName
        font.pixelSize: 20
        color: Theme.textColor
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
    }
}
