import QtQuick
import QtQuick.Shapes
import Velmorix

// A circular progress indicator drawn as a turning arc. A shape, not a canvas: it is drawn in
// the first frame that shows it, with no paint of its own to wait for.
Item {
    id: spinner

    property color color: Theme.busyTextColor
    property real strokeWidth: 4
    property bool running: visible

    implicitWidth: 36
    implicitHeight: 36

    Shape {
        id: arc
        anchors.fill: parent
        readonly property real radius: Math.max(1, Math.min(width, height) / 2 - spinner.strokeWidth)

        ShapePath {
            strokeColor: spinner.color
            strokeWidth: spinner.strokeWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap

            PathAngleArc {
                centerX: arc.width / 2
                centerY: arc.height / 2
                radiusX: arc.radius
                radiusY: arc.radius
                startAngle: 0
                sweepAngle: 270
            }
        }

        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.running
        }
    }
}
