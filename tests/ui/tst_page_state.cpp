#include "support/test_main.h"

#include "ui/page_state.h"

using namespace vx;
using namespace std::chrono_literals;

namespace {

class Source : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void ping();
};

// A page with a countdown started on demand, a periodic refresh and a listener.
class CountdownPageState : public PageState
{
public:
    using PageState::PageState;
    ~CountdownPageState() override { dispose(); }

    int refreshes = 0;
    int ticks = 0;
    int pings = 0;
    int released = 0;
    QTimer *countdown = nullptr;
    Source *source = nullptr;

    void startCountdown()
    {
        countdown = createTimer(10ms, false, [this] { ++ticks; });
        countdown->start();
    }

protected:
    void onStart() override
    {
        QTimer *refresh = createTimer(10ms, false, [this] { ++refreshes; });
        refresh->start();
        if (source)
            trackConnection(connect(source, &Source::ping, this, [this] { ++pings; }));
    }
    void onDispose() override { ++released; }
};

} // namespace

class TestPageState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startRunsOnceAndReleaseStopsEverything()
    {
        Source source;
        CountdownPageState state;
        state.source = &source;
        state.start();
        state.start();
        state.startCountdown();
        QTRY_VERIFY(state.refreshes > 0 && state.ticks > 0);
        Q_EMIT source.ping();
        QCOMPARE(state.pings, 1);

        const QList<QTimer *> timers = state.findChildren<QTimer *>();
        QCOMPARE(timers.size(), 2);
        state.dispose();
        QVERIFY(state.isDisposed());
        QCOMPARE(state.released, 1);
        for (QTimer *t : timers)
            QVERIFY(!t->isActive());
        Q_EMIT source.ping();
        QCOMPARE(state.pings, 1);
        QTRY_VERIFY(state.findChildren<QTimer *>().isEmpty());
        state.dispose();
        QCOMPARE(state.released, 1);
    }

    void releaseWithoutCountdownNeedsNoTimer()
    {
        CountdownPageState state;
        state.start();
        QVERIFY(!state.countdown);
        state.dispose();
        QCOMPARE(state.released, 1);
    }

    void disposedStateDoesNotStart()
    {
        CountdownPageState state;
        state.dispose();
        state.start();
        QVERIFY(!state.isStarted());
        QCOMPARE(state.refreshes, 0);
    }

    void destroyingReleasesListeners()
    {
        Source source;
        {
            CountdownPageState state;
            state.source = &source;
            state.start();
        }
        Q_EMIT source.ping();  // no crash: the connection went with the state
    }
};

VX_TEST_MAIN(TestPageState)
#include "tst_page_state.moc"
