import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// A page's guided tour over the whole window: one picture per step on the step's colour, a close
// control and the previous and next buttons. Shown as a dialog of DialogHost; the tour state ends
// it. Keys: the arrows move between the controls, Enter or Space presses the focused one, Escape
// and Back skip the tour.
Item {
    id: overlay

    property QtObject tour: null
    property int handle: 0
    readonly property var step: tour ? tour.step : ({})

    objectName: "tourOverlay"
    implicitWidth: Window.width > 0 ? Window.width : 400
    implicitHeight: Window.height > 0 ? Window.height : 700
    focus: true

    function fillMode(fit) {
        switch (fit) {
        case "fill": return Image.Stretch;
        case "contain": case "scaleDown": return Image.PreserveAspectFit;
        case "none": return Image.Pad;
        case "fitWidth": case "fitHeight": return Image.PreserveAspectFit;
        default: return Image.PreserveAspectCrop;
        }
    }

    // Places an item by the step's placement: an edge given anchors it; with both sides given it
    // spans them, otherwise it keeps its own width (and without either side it spans the window).
    component Placed: Item {
        property var place: ({})
        readonly property bool hasLeft: place.left !== undefined
        readonly property bool hasRight: place.right !== undefined
        readonly property bool hasTop: place.top !== undefined
        readonly property bool hasBottom: place.bottom !== undefined
        x: hasLeft ? place.left : hasRight ? parent.width - place.right - width : 0
        y: hasTop ? place.top : parent.height - (place.bottom || 0) - height
        width: hasLeft && hasRight ? Math.max(0, parent.width - place.left - place.right)
               : !hasLeft && !hasRight ? parent.width : implicitWidth
        height: hasTop && hasBottom ? Math.max(0, parent.height - place.top - place.bottom) : implicitHeight
    }

    Keys.onEscapePressed: (event) => { event.accepted = true; overlay.tour.skip(); }
    Keys.onBackPressed: (event) => { event.accepted = true; overlay.tour.skip(); }

    Rectangle {
        anchors.fill: parent
        color: overlay.step.color !== undefined ? overlay.step.color : Theme.tourShadeColor
        opacity: overlay.tour ? overlay.tour.shadowOpacity : 0.8
    }

    Placed {
        place: overlay.step.content || ({})
        implicitHeight: overlay.height

        Image {
            objectName: "tourPicture"
            anchors.fill: parent
            source: overlay.step.source || ""
            fillMode: overlay.fillMode(overlay.step.fit)
            asynchronous: true
            // Nothing shows while it loads or when it cannot be read.
            visible: status === Image.Ready
        }
    }

    Placed {
        id: closeArea
        place: overlay.step.close || ({})
        implicitWidth: closeButton.width + 16
        implicitHeight: closeButton.height + 16

        RoundButton {
            id: closeButton
            objectName: "tourCloseButton"
            readonly property int align: overlay.step.close && overlay.step.close.align !== undefined
                                         ? overlay.step.close.align : -1
            x: align > 0 ? parent.width - width - 8 : align === 0 ? (parent.width - width) / 2 : 8
            anchors.verticalCenter: parent.verticalCenter
            width: 44
            height: 44
            focus: true
            Accessible.name: overlay.tour ? overlay.tour.closeLabel : ""
            KeyNavigation.down: nextButton
            KeyNavigation.up: nextButton
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            onClicked: overlay.tour.skip()
            background: Rectangle {
                radius: width / 2
                color: Theme.tourCloseColor
                border.width: closeButton.activeFocus ? 2 : 0
                border.color: Theme.onTourCloseColor
            }
            contentItem: MaterialIcon {
                codePoint: 0xEF5A
                size: 24
                color: Theme.onTourCloseColor
            }
        }
    }

    Placed {
        place: overlay.step.controls || ({})
        implicitHeight: controlsRow.implicitHeight + 24

        Row {
            id: controlsRow
            // Two buttons share the row equally; one alone keeps its own width.
            readonly property int shown: previousButton.visible ? 2 : 1
            readonly property real share: (parent.width - spacing * (shown + 1)) / shown
            anchors.centerIn: parent
            spacing: 16

            ThemedButton {
                id: previousButton
                objectName: "tourPreviousButton"
                styleName: "tour"
                visible: overlay.tour ? overlay.tour.hasPrevious : false
                width: controlsRow.share
                text: overlay.tour ? overlay.tour.previousLabel : ""
                KeyNavigation.right: nextButton
                KeyNavigation.up: closeButton
                KeyNavigation.down: closeButton
                onClicked: overlay.tour.previous()
                // Back on the first picture the focus it had goes to the next button.
                onVisibleChanged: {
                    if (!visible && !closeButton.activeFocus)
                        nextButton.forceActiveFocus(Qt.TabFocusReason);
                }
            }
            ThemedButton {
                id: nextButton
                objectName: "tourNextButton"
                styleName: "tour"
                width: controlsRow.shown === 2 ? controlsRow.share
                       : Math.min(Math.max(look.minimumWidth, implicitWidth), controlsRow.share)
                text: overlay.tour ? overlay.tour.nextLabel : ""
                KeyNavigation.left: previousButton.visible ? previousButton : null
                KeyNavigation.up: closeButton
                KeyNavigation.down: closeButton
                onClicked: overlay.tour.next()
            }
        }
    }

    // The close control has the focus first.
    Component.onCompleted: closeButton.forceActiveFocus(Qt.TabFocusReason)
}
