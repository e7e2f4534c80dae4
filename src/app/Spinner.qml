import QtQuick

// A circular progress indicator drawn as a turning arc.
Item {
    id: spinner

    property color color: "white"
    property real strokeWidth: 4
    property bool running: visible

    implicitWidth: 36
    implicitHeight: 36

    Canvas {
        id: arc
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            const r = Math.min(width, height) / 2 - spinner.strokeWidth;
            ctx.strokeStyle = spinner.color;
            ctx.lineWidth = spinner.strokeWidth;
            ctx.lineCap = "round";
            ctx.beginPath();
            ctx.arc(width / 2, height / 2, Math.max(1, r), 0, Math.PI * 1.5);
            ctx.stroke();
        }
        Component.onCompleted: requestPaint()

        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1000
            loops: Animation.Infinite
            running: spinner.running
        }
    }

    onColorChanged: arc.requestPaint()
    onStrokeWidthChanged: arc.requestPaint()
}
