// The connect ring and the arc logo, painted into images and read back by their pixels.
#include "support/test_main.h"

#include "screens/home/spinning_ring_view.h"

#include <QImage>
#include <QPainter>
#include <QtMath>

using namespace vx;

namespace {

QImage paintRing(QSize size, int arcs, qreal phase = 0, qreal stroke = 10)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    DashedRingPainter(Qt::red, stroke, phase, arcs).paint(painter, QSizeF(size));
    return image;
}

// The pixel at a canvas angle (clockwise from the x axis, y down) and radius from the centre.
QColor at(const QImage &image, qreal angle, qreal radius)
{
    const QPointF c(image.width() / 2.0, image.height() / 2.0);
    return image.pixelColor(QPoint(qFloor(c.x() + radius * qCos(angle)), qFloor(c.y() + radius * qSin(angle))));
}

bool painted(const QImage &image, qreal angle, qreal radius)
{
    return at(image, angle, radius).alpha() > 128;
}

// Share of the circle of that radius that is painted.
qreal coverage(const QImage &image, qreal radius)
{
    int hits = 0;
    for (int i = 0; i < 720; ++i)
        hits += painted(image, 2 * M_PI * i / 720, radius) ? 1 : 0;
    return hits / 720.0;
}

} // namespace

class TestRingPainting : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void arcsAndCoverage_data()
    {
        QTest::addColumn<int>("arcs");
        QTest::addColumn<qreal>("sweep");
        QTest::addColumn<qreal>("minCoverage");
        QTest::addColumn<qreal>("maxCoverage");
        // 30 arcs drawn backwards with round caps make a near-solid ring; 12 leave visible gaps.
        QTest::newRow("connected, 30 arcs") << 30 << -0.1953 << 0.9 << 1.0;
        QTest::newRow("otherwise, 12 arcs") << 12 << 0.1418 << 0.3 << 0.75;
    }
    void arcsAndCoverage()
    {
        QFETCH(int, arcs);
        QFETCH(qreal, sweep);
        QFETCH(qreal, minCoverage);
        QFETCH(qreal, maxCoverage);
        const DashedRingPainter ring(Qt::red, 10, 0.5, arcs);
        QVERIFY(qAbs(ring.arcSweep() - sweep) < 1e-3);
        QVERIFY(qAbs(ring.arcStart(1) - (2 * M_PI / arcs + 0.5)) < 1e-9);
        const qreal covered = coverage(paintRing(QSize(140, 140), arcs), 68);
        QVERIFY2(covered >= minCoverage && covered <= maxCoverage, qPrintable(QString::number(covered)));
    }

    void arcsRunClockwiseFromTheirStart()
    {
        // Arc 0 of 12 starts at angle 0 and sweeps clockwise (down, on screen).
        const QImage image = paintRing(QSize(140, 140), 12);
        QVERIFY(painted(image, 0.13, 68));
        QVERIFY(!painted(image, -0.2, 68));
        // A phase turns the whole ring.
        const QImage turned = paintRing(QSize(140, 140), 12, M_PI / 12);
        QVERIFY(painted(turned, M_PI / 12 + 0.13, 68));
        QVERIFY(!painted(turned, 0.0, 68));
    }

    void wideAreaUsesTheHeight()
    {
        const QImage image = paintRing(QSize(200, 100), 30);
        QVERIFY(painted(image, 0, 48));
        QVERIFY(!painted(image, 0, 70));
        QVERIFY(painted(image, M_PI / 2, 48));
    }

    void logoColours_data()
    {
        QTest::addColumn<qreal>("angle");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("red at the top") << 4.45 << QColor(0xFFF44336);
        QTest::newRow("amber on the left") << 3.0 << QColor(0xFFFFC107);
        QTest::newRow("green at the bottom") << 1.7 << QColor(0xFF43A047);
        QTest::newRow("blue on the right, below the bar") << 0.6 << QColor(0xFF1E88E5);
    }
    void logoColours()
    {
        QFETCH(qreal, angle);
        QFETCH(QColor, colour);
        // A box taller than wide: the logo's square follows the width, centred vertically.
        QImage image(96, 140, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        ColorArcLogoPainter::paintLogo(painter, QSizeF(image.size()));
        painter.end();
        const QColor seen = at(image, angle, 48);
        QCOMPARE(seen.rgb(), colour.rgb());
        // The bar runs from the centre to the right edge.
        QCOMPARE(image.pixelColor(60, 70).rgb(), QColor(0xFF1E88E5).rgb());
        QCOMPARE(image.pixelColor(30, 70).alpha(), 0);
    }

    void spinsStopsAndTurnsBack()
    {
        SpinningRingView ring;
        QCOMPARE(ring.phase(), -M_PI);
        ring.setSpinning(true);
        QTRY_VERIFY(ring.progress() > 0.05);
        // Forward: the phase climbs from -pi.
        QVERIFY(ring.phase() > -M_PI);
        ring.setReverse(true);
        const qreal at = ring.progress();
        // The turn goes on from where it was, the other way.
        QVERIFY(qAbs(ring.phase() - (M_PI - 2 * M_PI * at)) < 1e-9);
        QTRY_VERIFY(ring.progress() > at + 0.02);
        ring.setSpinning(false);
        const qreal stopped = ring.phase();
        QSignalSpy moved(&ring, &SpinningRingView::phaseChanged);
        // Every running animation steps on the same ticks: once a second ring has moved on
        // a few times, this one would have too.
        SpinningRingView witness;
        QSignalSpy ticks(&witness, &SpinningRingView::phaseChanged);
        witness.setSpinning(true);
        const int started = ticks.count();
        QTRY_VERIFY(ticks.count() > started + 2);
        QCOMPARE(moved.count(), 0);
        QCOMPARE(ring.phase(), stopped);
    }
};

VX_TEST_MAIN(TestRingPainting)
#include "tst_ring_painting.moc"
