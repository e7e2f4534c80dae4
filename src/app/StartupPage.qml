import QtQuick
import QtQuick.Controls.Basic
import Velmorix

// The start page: logo, progress bar with its percentage, the failure with a retry, and the
// loading image. The state runs the start-up once the first frame is on screen.
AppPageScaffold {
    id: page

    property string routeName: ""
    property var routeArguments: ({})

    appBar: Item { height: 0 }
    background: startup.backgroundImage !== "" ? { "image": startup.backgroundImage } : undefined

    readonly property StartupPageState startup: Pages.startupPage(page)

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
            objectName: "startupLogo"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(implicitWidth, parent.width)
            height: implicitWidth > 0 ? implicitHeight * width / implicitWidth : 0
            assetTemplate: startup.logoImage
        }

        ProgressBar {
            id: bar
            objectName: "startupProgress"
            width: parent.width
            height: 20
            from: 0
            to: 1
            value: startup.progress
            background: Rectangle {
                radius: height / 2
                color: "transparent"
            }
            contentItem: Item {
                Rectangle {
                    width: bar.visualPosition * parent.width
                    height: parent.height
                    radius: height / 2
                    color: Theme.accentColor
                }
            }

            Text {
                objectName: "startupProgressLabel"
                anchors.centerIn: parent
                text: startup.progressLabel
                color: Theme.textColor
                font.pixelSize: 12
                font.bold: true
            }
        }

        Text {
            objectName: "startupError"
            visible: startup.startupError !== ""
            width: parent.width
            text: startup.startupError
            color: "#F44336"
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }

        ThemedButton {
            objectName: "startupRetry"
            visible: startup.canRetry
            anchors.horizontalCenter: parent.horizontalCenter
            text: Texts.tr("startup_retry", Texts.revision)
            onClicked: startup.retry()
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
