import QtQuick
import Velmorix

// A flag cut to a circle: the middle of the picture fills it, with a faint rim so that a light
// flag keeps its edge on a light background.
Item {
    id: root

    property string source: ""
    readonly property alias status: image.status

    signal failed()

    // Tells whether the picture loads, and its size; the canvas draws it.
    Image {
        id: image
        visible: false
        source: root.source
        onStatusChanged: {
            if (status === Image.Error)
                root.failed();
            canvas.requestPaint();
        }
    }

    Canvas {
        id: canvas
        anchors.fill: parent
        antialiasing: true
        onWidthChanged: requestPaint()
        onHeightChanged: requestPaint()
        onImageLoaded: requestPaint()
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            if (image.status !== Image.Ready)
                return;
            // A picture already in the cache loads at once and tells nothing; one still on its
            // way paints again when it arrives.
            if (!isImageLoaded(root.source)) {
                loadImage(root.source);
                if (!isImageLoaded(root.source))
                    return;
            }
            const side = Math.min(image.implicitWidth, image.implicitHeight);
            const radius = Math.min(width, height) / 2;
            ctx.save();
            ctx.beginPath();
            ctx.arc(width / 2, height / 2, radius, 0, 2 * Math.PI);
            ctx.closePath();
            ctx.clip();
            ctx.drawImage(root.source, (image.implicitWidth - side) / 2, (image.implicitHeight - side) / 2, side, side,
                          width / 2 - radius, height / 2 - radius, 2 * radius, 2 * radius);
            ctx.restore();
            ctx.beginPath();
            ctx.arc(width / 2, height / 2, radius - 0.5, 0, 2 * Math.PI);
            ctx.lineWidth = 1;
            ctx.strokeStyle = Theme.flagOutlineColor;
            ctx.stroke();
        }
    }
}
