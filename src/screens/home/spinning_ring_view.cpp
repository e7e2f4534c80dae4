/*
 * Draws a ring of separate arcs that can turn, and a fixed logo of four arcs and a bar. An endless
 * animation moves m_progress from 0 to 1, phase turns that into an angle, and each paint builds a
 * DashedRingPainter from the current look and angle. Both drawings give their angles clockwise in
 * radians and pass them through qtAngle.
 */
#include "screens/home/spinning_ring_view.h"

#include <QPainter>
#include <QtMath>

namespace vx {

namespace {

// Canvas radians (clockwise) to Qt's sixteenths of a degree (anticlockwise).
int qtAngle(qreal radians)
{
    // A quarter turn clockwise, pi/2, becomes -90 * 16 = -1440.
    return qRound(-qRadiansToDegrees(radians) * 16.0);
}

} // namespace

DashedRingPainter::DashedRingPainter(QColor color, qreal strokeWidth, qreal phase, int arcCount)
    : m_color(color), m_strokeWidth(strokeWidth), m_phase(phase), m_arcCount(arcCount)
{
}

qreal DashedRingPainter::arcStart(int i) const
{
    return 2 * M_PI * i / m_arcCount + m_phase;
}

// 12 arcs give pi/12 - 0.12, about 0.14 radians; from 18 arcs on the result is below zero.
qreal DashedRingPainter::arcSweep() const
{
    // With many arcs the sweep turns negative: drawn backwards, the round caps nearly close the ring.
    return M_PI / m_arcCount - m_arcCount / 100.0;
}

void DashedRingPainter::paint(QPainter &painter, const QSizeF &size) const
{
    // Start and sweep divide by the count, so zero must not get past here.
    if (m_arcCount <= 0)
        return;
    QPen pen(m_color, m_strokeWidth, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPointF centre(size.width() / 2, size.height() / 2);
    const qreal r = std::min(size.width() / 2, size.height() / 2);
    const QRectF rect(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    const int sweep = qtAngle(arcSweep());
    for (int i = 0; i < m_arcCount; ++i)
        painter.drawArc(rect, qtAngle(arcStart(i)), sweep);
}

SpinningRingView::SpinningRingView(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    m_turn.setStartValue(0.0);
    m_turn.setEndValue(1.0);
    m_turn.setDuration(kTurnMs);
    m_turn.setLoopCount(-1);
    connect(&m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toReal();
        Q_EMIT phaseChanged();
        update();
    });
}

void SpinningRingView::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    Q_EMIT lookChanged();
    update();
}

void SpinningRingView::setStrokeWidth(qreal width)
{
    if (qFuzzyCompare(width, m_strokeWidth))
        return;
    m_strokeWidth = width;
    Q_EMIT lookChanged();
    update();
}

void SpinningRingView::setArcCount(int count)
{
    if (count == m_arcCount)
        return;
    m_arcCount = count;
    Q_EMIT lookChanged();
    update();
}

void SpinningRingView::setSpinning(bool spinning)
{
    if (spinning == m_spinning)
        return;
    m_spinning = spinning;
    applyMotion();
}

void SpinningRingView::setReverse(bool reverse)
{
    if (reverse == m_reverse)
        return;
    m_reverse = reverse;
    applyMotion();
}

void SpinningRingView::applyMotion()
{
    if (!m_spinning) {
        // Stops where it is.
        m_turn.stop();
    } else {
        // Goes on from the current point of the turn, in the direction now asked for.
        const qreal from = m_progress;
        // Starting again begins at time 0 and its value change would overwrite m_progress, hence
        // the copy above; 0.25 resumes at 750 ms.
        m_turn.stop();
        m_turn.start();
        m_turn.setCurrentTime(int(from * kTurnMs));
    }
    Q_EMIT motionChanged();
    Q_EMIT phaseChanged();
    update();
}

qreal SpinningRingView::phase() const
{
    const qreal d = m_reverse ? -1.0 : 1.0;
    return -M_PI * d + 2 * M_PI * d * m_progress;
}

void SpinningRingView::paint(QPainter *painter)
{
    // The stroke is centred on the ring's circle: half of it lies in the margin around the ring.
    const qreal margin = m_strokeWidth / 2;
    // A 100 by 100 item with stroke 10 gets a 90 by 90 box: radius 45 plus half the stroke just
    // reaches the item's edge.
    painter->translate(margin, margin);
    DashedRingPainter(m_color, m_strokeWidth, phase(), m_arcCount)
        .paint(*painter, QSizeF(width() - 2 * margin, height() - 2 * margin));
}

ColorArcLogoPainter::ColorArcLogoPainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ColorArcLogoPainter::paintLogo(QPainter &painter, const QSizeF &size)
{
    const qreal w = size.width();
    const qreal h = size.height();
    const QRectF rect(0, h / 2 - w / 2, w, w);
    const qreal s = w / 4.5;
    painter.setRenderHint(QPainter::Antialiasing, true);
    struct Arc
    {
        QRgb colour;
        qreal start;
        qreal sweep;
    };
    // The arcs join up: 0.9 to 2.5, 2.5 to 3.5, 3.5 to 5.4. The last one ends at 0.92 and, drawn
    // last, covers the first 0.02 of the arc before it. The upper right, from 5.4 round to -0.18,
    // stays open.
    static const Arc arcs[] = {
        {0xFFF44336, 3.5, 1.9},
        {0xFFFFC107, 2.5, 1.0},
        {0xFF43A047, 0.9, 1.6},
        {0xFF1E88E5, -0.18, 1.1},
    };
    painter.setBrush(Qt::NoBrush);
    for (const Arc &arc : arcs) {
        painter.setPen(QPen(QColor::fromRgba(arc.colour), s, Qt::SolidLine, Qt::FlatCap));
        painter.drawArc(rect, qtAngle(arc.start), qtAngle(arc.sweep));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(0xFF1E88E5));
    const QPointF c = rect.center();
    // For a width of 90, s is 20 and the bar runs from x 45 to 96, 10 above and 10 below the
    // centre.
    painter.drawRect(QRectF(QPointF(c.x(), c.y() - s / 2), QPointF(rect.right() + s / 2 - 4, c.y() + s / 2)));
}

void ColorArcLogoPainter::paint(QPainter *painter)
{
    paintLogo(*painter, size());
}

} // namespace vx
