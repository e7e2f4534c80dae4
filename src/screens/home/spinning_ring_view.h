#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace vx {

// Paints a ring of evenly spaced arcs. Angles are in radians as a y-down canvas measures them
// (clockwise); Qt's painter counts the other way, so they are negated when drawn.
class DashedRingPainter
{
public:
    DashedRingPainter(QColor color, qreal strokeWidth, qreal phase, int arcCount);

    // Start and sweep of arc i, in canvas radians.
    qreal arcStart(int i) const;
    qreal arcSweep() const;
    void paint(QPainter &painter, const QSizeF &size) const;

private:
    QColor m_color;
    qreal m_strokeWidth;
    qreal m_phase;
    int m_arcCount;
};

// The ring around the connect button: spins a full turn every 3 seconds while `spinning`,
// the other way while `reverse`; stops where it is. The ring's box is the item less a margin of
// half the stroke on each side, where the outer half of the stroke is drawn. Children are its
// content (give them z: -1 to sit under the ring).
class SpinningRingView : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY lookChanged)
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY lookChanged)
    Q_PROPERTY(int arcCount READ arcCount WRITE setArcCount NOTIFY lookChanged)
    Q_PROPERTY(bool spinning READ spinning WRITE setSpinning NOTIFY motionChanged)
    Q_PROPERTY(bool reverse READ reverse WRITE setReverse NOTIFY motionChanged)
    Q_PROPERTY(qreal phase READ phase NOTIFY phaseChanged)

public:
    static constexpr int kTurnMs = 3000;

    explicit SpinningRingView(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    qreal strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(qreal width);
    int arcCount() const { return m_arcCount; }
    void setArcCount(int count);
    bool spinning() const { return m_spinning; }
    void setSpinning(bool spinning);
    bool reverse() const { return m_reverse; }
    void setReverse(bool reverse);
    // The rotation now: from -pi*d to pi*d over one turn, d = -1 in reverse.
    qreal phase() const;
    // Progress of the current turn, 0 to 1.
    qreal progress() const { return m_progress; }

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void lookChanged();
    void motionChanged();
    void phaseChanged();

private:
    void applyMotion();

    QColor m_color = Qt::white;
    qreal m_strokeWidth = 10;
    int m_arcCount = 12;
    bool m_spinning = false;
    bool m_reverse = false;
    qreal m_progress = 0;
    QVariantAnimation m_turn;
};

// The four-colour arc logo with its bar, as the web-search logo.
class ColorArcLogoPainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit ColorArcLogoPainter(QQuickItem *parent = nullptr);
    static void paintLogo(QPainter &painter, const QSizeF &size);
    void paint(QPainter *painter) override;
};

} // namespace vx
