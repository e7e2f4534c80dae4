import QtQuick
import QtQuick.Shapes
import Velmorix

// The updater dialog: the download's progress, then its failure with the way out.
Rectangle {
    id: root

    property int handle: 0
    property bool forced: false
    property UpdateDialogState dialogState: null

    readonly property real progress: dialogState ? dialogState.progress : 0
    readonly property string errorKey: dialogState ? dialogState.errorKey : ""
    readonly property string percentText: Math.round(progress) + "%"

    implicitWidth: 340
    implicitHeight: content.implicitHeight + 40
    color: Theme.dialogBackground
    radius: 4

    Column {
        id: content
        x: 20
        y: 20
        width: parent.width - 40
        spacing: 16

        Text {
            objectName: "updateTitle"
            width: parent.width
            text: root.dialogState ? root.dialogState.title : ""
            font.bold: true
            font.pixelSize: 26
            color: Theme.cardAccentColor
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 125
            height: 125

            Shape {
                id: ring
                anchors.fill: parent
                readonly property real radius: width / 2 - 4

                ShapePath {
                    strokeColor: Theme.progressTrackColor
                    strokeWidth: 6
                    fillColor: "transparent"
                    PathAngleArc {
                        centerX: ring.width / 2
                        centerY: ring.height / 2
                        radiusX: ring.radius
                        radiusY: ring.radius
                        startAngle: 0
                        sweepAngle: 360
                    }
                }

                ShapePath {
                    strokeColor: Theme.accentColor
                    strokeWidth: 6
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    PathAngleArc {
                        centerX: ring.width / 2
                        centerY: ring.height / 2
                        radiusX: ring.radius
                        radiusY: ring.radius
                        startAngle: -90
                        sweepAngle: 360 * root.progress / 100
                    }
                }
            }

            Text {
                objectName: "updatePercent"
                anchors.centerIn: parent
                text: root.percentText
                font.pixelSize: 22
                color: Theme.onSurfaceColor
            }
        }

        Text {
            objectName: "updateError"
            width: parent.width
            visible: root.errorKey !== ""
            text: root.errorKey !== "" ? Texts.tr(root.errorKey, Texts.revision) : ""
            font.bold: true
            font.pixelSize: 16
            color: Theme.onSurfaceColor
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        ThemedButton {
            objectName: "updateDismissButton"
            visible: root.dialogState !== null && root.dialogState.failed
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, implicitWidth)
            text: Texts.tr("popup_dismiss", Texts.revision)
            onClicked: {
                if (root.handle > 0)
                    DialogHost.dismiss(root.handle);
            }
        }

        ThemedButton {
            objectName: "webDownloadButton"
            visible: root.dialogState !== null && !root.dialogState.refreshing
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(parent.width, implicitWidth)
            text: Texts.tr("web_download", Texts.revision)
            onClicked: root.dialogState.openDownloadPage()
        }
    }
}
