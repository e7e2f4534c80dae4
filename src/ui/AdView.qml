import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// One advert: a banner inside a page (made for a placement) or the content of an interstitial
// (given its state). The whole advert reacts to taps; an interstitial has its close control in
// the top-right corner, which counts down before it closes.
Item {
    id: adView

    // A banner of this placement, when no state is given.
    property string placement: ""
    property AdViewState advert: placement.length > 0 ? Adverts.makeBanner(placement, adView) : null
    readonly property bool overlay: !!advert && advert.overlay
    readonly property bool showing: !!advert && advert.hasAdvert

    objectName: "adView"
    visible: showing
    implicitWidth: showing ? media.naturalWidth : 0
    // At the width it is given: a picture keeps its proportions.
    implicitHeight: showing ? media.heightFor(width) : 0

    function closeAdvert() {
        return !!adView.advert && adView.advert.close();
    }

    Item {
        id: media
        objectName: "adMedia"
        anchors.fill: parent
        readonly property bool image: !!adView.advert && adView.advert.showsImage
        readonly property real naturalWidth: image ? picture.implicitWidth : bodyText.implicitWidth

        function heightFor(w) {
            if (image)
                return picture.implicitWidth > 0 ? w * picture.implicitHeight / picture.implicitWidth : 0;
            if (!textBox.visible)
                return 0;
            return adView.overlay ? Math.max(45, bodyText.implicitHeight) : bodyText.implicitHeight;
        }

        Image {
            id: picture
            objectName: "adImage"
            anchors.fill: parent
            visible: !!adView.advert && adView.advert.showsImage
            source: visible ? adView.advert.imageSource : ""
            fillMode: adView.advert && adView.advert.cover ? Image.PreserveAspectCrop : Image.PreserveAspectFit
            clip: true
            asynchronous: true
            onStatusChanged: if (status === Image.Error && adView.advert) adView.advert.imageFailed()
        }

        Rectangle {
            id: textBox
            anchors.fill: parent
            visible: !!adView.advert && !adView.advert.showsImage && adView.advert.body.length > 0
            color: Theme.surfaceColor

            HtmlContentView {
                id: bodyText
                objectName: "adBody"
                width: parent.width
                // An interstitial's text starts below its close control, clear of the edges.
                topPadding: adView.overlay ? closeControl.y + closeControl.height + 8 : 0
                leftPadding: adView.overlay ? 12 : 0
                rightPadding: adView.overlay ? 12 : 0
                bottomPadding: adView.overlay ? 12 : 0
                html: adView.advert ? adView.advert.body : ""
                styleOverrides: ({"body": "line-height: 1.38; font-size: 16px; margin: 0; color: #000000; background-color: #ffffff"})
            }
        }

        MouseArea {
            anchors.fill: parent
            cursorShape: adView.advert && adView.advert.hasLink ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: adView.advert.tap()
        }
    }

    // The close control of an interstitial.
    Rectangle {
        id: closeControl
        objectName: "adCloseButton"
        visible: adView.overlay
        focus: adView.overlay
        activeFocusOnTab: adView.overlay
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 10
        width: Math.max(27, closeRow.implicitWidth + 10)
        height: Math.max(27, closeRow.implicitHeight + 10)
        radius: 2
        color: activeFocus ? Theme.surfaceFocusColor : Theme.surfaceColor

        Accessible.role: Accessible.Button
        Accessible.name: closeLabel.text.length > 0 ? closeLabel.text : Texts.tr("close", Texts.revision)

        Row {
            id: closeRow
            anchors.centerIn: parent
            spacing: 5

            Text {
                id: closeLabel
                objectName: "adCloseText"
                anchors.verticalCenter: parent.verticalCenter
                visible: text.length > 0
                text: adView.advert ? adView.advert.closeText : ""
                font.pixelSize: 14
                color: Theme.onSurfaceColor
            }
            MaterialIcon {
                anchors.verticalCenter: parent.verticalCenter
                visible: !!adView.advert && adView.advert.closeGlyph
                codePoint: 0xEF5A
                size: 17
                color: Theme.onSurfaceColor
            }
        }

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: adView.closeAdvert()
        }
        // The key closes on its release, and only when its press came here too: the release of
        // an Escape that closed a dialog above must not close the advert as well.
        property int pressedKey: 0
        function closesAdvert(key) {
            return key === Qt.Key_Back || key === Qt.Key_Escape || key === Qt.Key_Return
                    || key === Qt.Key_Enter || key === Qt.Key_Space;
        }
        Keys.onPressed: event => {
            if (!event.isAutoRepeat && closesAdvert(event.key))
                pressedKey = event.key;
        }
        Keys.onReleased: event => {
            if (event.isAutoRepeat || !closesAdvert(event.key))
                return;
            event.accepted = true;
            const pressedHere = pressedKey === event.key;
            pressedKey = 0;
            if (pressedHere)
                adView.closeAdvert();
        }
        onActiveFocusChanged: pressedKey = 0
    }
}
