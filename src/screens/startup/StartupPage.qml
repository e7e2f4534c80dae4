import QtQuick
import Velmorix

// The start page: logo, progress bar with its percentage, the failure with a retry, and the
// loading image. The state runs the start-up once the first frame is on screen. Its first frame
// needs none of the controls.
AppPageScaffold {
    id: page

    // Made from the page's arguments by its route's state factory; the view owns it.
    required property StartupPageState pageState

    appBar: Item { height: 0 }
    background: startup.backgroundImage !== "" ? { "image": startup.backgroundImage } : undefined

    readonly property StartupPageState startup: pageState

    // Black or white, whichever contrasts more with the colour.
    Connections {
        target: page.Window.window
        enabled: !startup.firstFrameSeen
        ignoreUnknownSignals: true
        function onFrameSwapped() { startup.firstFrameShown(); }
    }

    Column {
        anchors.centerIn: parent
        width: parent.width - 80
        spacing: 24

        FutureAssetImage {
            id: logo
            objectName: "startupLogo"
            // The drawn part of the image, as fractions of it: a logo file with more empty room
            // on one side is still centred by what the user sees.
            readonly property rect ink: found ? startup.visibleBounds(resolved) : Qt.rect(0, 0, 1, 1)
            x: (parent.width - width) / 2 + (0.5 - ink.x - ink.width / 2) * width
            width: Math.min(implicitWidth, parent.width)
            height: implicitWidth > 0 ? implicitHeight * width / implicitWidth : 0
            assetTemplate: startup.logoImage
        }

        Item {
            width: parent.width
            height: 20

            // The bar: the filled share of the width in the accent colour, the rest of the track
            // left clear.
            Item {
                id: bar
                objectName: "startupProgress"
                readonly property real visualPosition: Math.max(0, Math.min(1, startup.progress))
                anchors.fill: parent

                Rectangle {
                    width: bar.visualPosition * parent.width
                    height: parent.height
                    radius: height / 2
                    color: Theme.accentColor
                }
            }

            // The percentage, above the bar: one copy shows over the track in the text colour,
            // one over the fill in a colour that stands out on the accent, each cut at the fill's
            // edge, so every value stays readable. Text needs the font database, which takes
            // longer to read than everything else on the first frame: the percentage comes with
            // the next one (the checks, and with them any progress, start after the first).
            Loader {
                anchors.fill: parent
                active: startup.firstFrameSeen
                sourceComponent: Item {
                    Item {
                        id: trackPart
                        x: bar.visualPosition * bar.width
                        width: bar.width - x
                        height: bar.height
                        clip: true

                        Text {
                            objectName: "startupProgressLabel"
                            x: (bar.width - width) / 2 - trackPart.x
                            anchors.verticalCenter: parent.verticalCenter
                            text: startup.progressLabel
                            color: Theme.textColor
                            font.pixelSize: 12
                            font.bold: true
                        }
                    }

                    Item {
                        width: bar.visualPosition * bar.width
                        height: bar.height
                        clip: true

                        Text {
                            objectName: "startupProgressLabelOnFill"
                            x: (bar.width - width) / 2
                            anchors.verticalCenter: parent.verticalCenter
                            text: startup.progressLabel
                            color: Theme.onAccentColor
                            font.pixelSize: 12
                            font.bold: true
                        }
                    }
                }
            }
        }

        // Text, so not on the first frame either; there is no failure before the checks run.
        Loader {
            active: startup.startupError !== ""
            visible: active
            width: parent.width
            sourceComponent: Text {
                objectName: "startupError"
                text: startup.startupError
                color: Theme.pageErrorColor
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
        }

        // The button, and the controls' style with it, are loaded only once a stage has failed.
        Loader {
            active: startup.canRetry
            visible: active
            anchors.horizontalCenter: parent.horizontalCenter
            source: "qrc:/Velmorix/ui/ThemedButton.qml"
            onLoaded: {
                item.objectName = "startupRetry";
                item.font.family = Theme.fontFamily;
                item.text = Qt.binding(() => Texts.tr("startup_retry", Texts.revision));
                item.clicked.connect(startup.retry);
            }
        }

        FutureAssetImage {
            objectName: "startupLoading"
            anchors.horizontalCenter: parent.horizontalCenter
            assetTemplate: startup.loadingImage
        }
    }

    Component.onCompleted: startup.start()
    Component.onDestruction: startup.dispose()
}
