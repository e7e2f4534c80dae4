/*
 * Shows a window, hands afterFirstFrame() a callback and counts its runs against the frameSwapped
 * signals. The cases cover a visible window, a hidden or absent one where the callback runs at
 * once, and a context object destroyed before the first frame.
 */
#include "support/test_main.h"

#include "ui/first_frame.h"

#include <QQuickWindow>

#include <memory>

using namespace vx;

// Work that waits for a window's first frame: the tray set-up after the start page shows.
class TestFirstFrame : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runsOnceAfterTheFirstFrame()
    {
        QQuickWindow window;
        window.resize(100, 100);
        window.show();
        int frames = 0;
        // frameSwapped may come from the render thread; the queued connection brings it to this
        // thread, so the plain int needs no lock.
        connect(&window, &QQuickWindow::frameSwapped, this, [&frames] { ++frames; }, Qt::QueuedConnection);
        int runs = 0;
        afterFirstFrame(&window, this, [&runs, &frames] {
            QVERIFY(frames >= 1);
            ++runs;
        });
        QCOMPARE(runs, 0);
        QTRY_COMPARE(runs, 1);

        // Later frames do not run it again.
        const int seen = frames;
        // Asks for another frame, as an idle window may draw none.
        window.update();
        QTRY_VERIFY(frames > seen);
        QCOMPARE(runs, 1);
    }

    void windowWithoutFramesHoldsNothingBack_data()
    {
        QTest::addColumn<bool>("hasWindow");
        QTest::newRow("hidden window") << true;
        QTest::newRow("no window") << false;
    }
    void windowWithoutFramesHoldsNothingBack()
    {
        QFETCH(bool, hasWindow);
        QQuickWindow window;
        int runs = 0;
        afterFirstFrame(hasWindow ? &window : nullptr, this, [&runs] { ++runs; });
        QCOMPARE(runs, 1);
    }

    void nothingRunsOnceTheContextIsGone()
    {
        QQuickWindow window;
        window.resize(100, 100);
        window.show();
        bool framed = false;
        connect(&window, &QQuickWindow::frameSwapped, this, [&framed] { framed = true; }, Qt::QueuedConnection);
        auto context = std::make_unique<QObject>();
        int runs = 0;
        afterFirstFrame(&window, context.get(), [&runs] { ++runs; });
        context.reset();
        QTRY_VERIFY(framed);
        // One more pass of the event loop lets a callback queued behind the frame run, if it was
        // not dropped.
        QCoreApplication::processEvents();
        QCOMPARE(runs, 0);
    }
};

VX_TEST_MAIN(TestFirstFrame)
#include "tst_first_frame.moc"
