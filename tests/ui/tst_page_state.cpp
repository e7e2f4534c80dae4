/*
 * Exercises the life of a PageState: starting once, disposing once, and letting go of timers and
 * signal connections on disposal or destruction. Two small pages register their resources through
 * createTimer and trackConnection, and a Source object provides the signal that shows whether a
 * listener is still attached.
 */
#include "support/test_main.h"

#include "ui/page_state.h"

using namespace vx;
using namespace std::chrono_literals;

namespace {

class Source : public QObject
{
    Q_OBJECT
public:
    // isSignalConnected is protected in QObject, so the question has to be asked from inside a
    // subclass.
    bool listened() const { return isSignalConnected(QMetaMethod::fromSignal(&Source::ping)); }

Q_SIGNALS:
    void ping();
};

// A page with a countdown started on demand, a periodic refresh and a listener.
class CountdownPageState : public PageState
{
public:
    using PageState::PageState;
    // Disposing here lets onDispose reach this class's override; once the base destructor runs,
    // virtual calls no longer do.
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

// A page that listens to a source through a slot whose context is not the page: only the page's
// own release can remove it. Its destructor disposes when asked to, like most pages'.
class ListenerPageState : public PageState
{
public:
    ListenerPageState(Source &source, int &heard, bool disposeOnDestruction)
        : m_source(source), m_heard(heard), m_disposeOnDestruction(disposeOnDestruction)
    {
    }
    ~ListenerPageState() override
    {
        if (m_disposeOnDestruction)
            dispose();
    }

protected:
    void onStart() override
    {
        // The slot captures the counter's address and not the page, so a connection left behind
        // would still count without touching a destroyed page.
        int *heard = &m_heard;
        trackConnection(connect(&m_source, &Source::ping, &m_source, [heard] { ++*heard; }));
    }

private:
    Source &m_source;
    int &m_heard;
    bool m_disposeOnDestruction;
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
        // Set before start(), because onStart connects only if a source is present.
        state.source = &source;
        state.start();
        state.start();
        state.startCountdown();
        QTRY_VERIFY(state.refreshes > 0 && state.ticks > 0);
        Q_EMIT source.ping();
        QCOMPARE(state.pings, 1);

        const QList<QTimer *> timers = state.findChildren<QTimer *>();
        // One refresh timer and one countdown: a second run of onStart would have made it three.
        QCOMPARE(timers.size(), 2);
        state.dispose();
        QVERIFY(state.isDisposed());
        QCOMPARE(state.released, 1);
        // The timers can still be read here because their deletion waits for the event loop, which
        // the later QTRY_VERIFY runs.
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
        // Disposal is final: a later start() neither marks the page as started nor runs its
        // refresh.
        state.start();
        QVERIFY(!state.isStarted());
        QCOMPARE(state.refreshes, 0);
    }

    void destroyingReleasesListeners_data()
    {
        QTest::addColumn<bool>("disposeOnDestruction");
        QTest::newRow("never disposed") << false;
        QTest::newRow("disposed by its destructor") << true;
    }

    // A state that goes away takes its listeners with it, even one whose context outlives it.
    void destroyingReleasesListeners()
    {
        QFETCH(bool, disposeOnDestruction);
        Source source;
        int heard = 0;
        {
            ListenerPageState state(source, heard, disposeOnDestruction);
            state.start();
            // Proves that listened() can report true, which gives the opposite check after the
            // scope its meaning.
            QVERIFY(source.listened());
            Q_EMIT source.ping();
            QCOMPARE(heard, 1);
        }
        QVERIFY(!source.listened());
        Q_EMIT source.ping();
        QCOMPARE(heard, 1);
    }
};

VX_TEST_MAIN(TestPageState)
#include "tst_page_state.moc"
