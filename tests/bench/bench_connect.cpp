// Times the connect button: from the press to "connected" on the simulated tunnel, with the real
// client signed in against the backend stand-in. Prints the median of several runs and how much
// of it the procedure's fixed waits take (the 500 ms status polls of the tunnel and the 500 ms
// polls for the internet verdict). A measurement, not a test: nothing is asserted.
#include "support/bench_median.h"
#include "support/signed_in_client.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "app/app_services.h"
#include "core/async.h"
#include "core/translation.h"
#include "vpn/node_service.h"
#include "vpn/vpn_controller.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QTextStream>

#include <algorithm>

using namespace vx;
using vx::test::SignedInClient;

namespace {

// Returns the text on screen, not a translation key, which is why callers compare it with
// translated strings. It is empty while the item does not exist, so waiting on it simply goes on.
QString statusKey()
{
    QQuickItem *status = SignedInClient::findItem(QStringLiteral("statusLine"));
    return status ? status->property("text").toString() : QString();
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to be set before QApplication is created, which picks its platform then. A value from
    // the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    vx::test::IsolatedHome home;
    QApplication app(argc, argv);
    int runs = 7;
    const QStringList args = app.arguments();
    // Without a value after it the option is ignored and 7 runs are made. Text that is no number
    // becomes 0 and is raised to 1.
    if (const qsizetype at = args.indexOf(QStringLiteral("--runs")); at >= 0 && at + 1 < args.size())
        runs = std::max(1, args.at(at + 1).toInt());
    QTextStream out(stdout);

    // The tunnel's status polls, summed while they run.
    auto pollWait = std::make_shared<qint64>(0);
    SignedInClient client;
    // Installed before start(), so it is in place for the first connection. It adds the time asked
    // for, not the time measured, and then really sleeps, so the total stays true. The captured
    // counter is used before the first suspension.
    client.tunnel.sleep = [pollWait](int ms) -> QCoro::Task<> {
        *pollWait += ms;
        co_await sleepFor(std::chrono::milliseconds(ms));
    };
    const QString error = client.start();
    if (!error.isEmpty()) {
        out << "could not start the client: " << error << Qt::endl;
        return 1;
    }
    NodeService &nodes = client.services().nodes();
    // Taking the first region and node below needs a list that is not empty.
    if (!QTest::qWaitFor([&] { return !nodes.enabledNodes().value("regular").isEmpty(); }, 30000)) {
        out << "no node list" << Qt::endl;
        return 1;
    }
    const RegionNodes regular = nodes.enabledNodes().value("regular");
    const QString region = regular.regions().first();
    vx::test::runTaskFor(nodes.selectNode("regular", region, regular.nodes(region).first()));

    VpnController &vpn = client.services().vpn();
    const QString connected = client.services().locale().translate(QStringLiteral("connected"));
    const QString disconnected = client.services().locale().translate(QStringLiteral("disconnected"));

    QList<qint64> totals, polls, verdicts;
    for (int run = 0; run < runs; ++run) {
        QQuickItem *button = SignedInClient::findItem(QStringLiteral("connectButton"));
        *pollWait = 0;
        qint64 upAt = -1;
        QElapsedTimer clock;
        // Records the first moment the tunnel is up and ignores later changes. The handler refers
        // to locals of this run, so it is disconnected before the run ends.
        const auto connection = QObject::connect(&vpn, &VpnController::changed, [&] {
            if (upAt < 0 && vpn.tunneled())
                upAt = clock.elapsed();
        });
        clock.start();
        SignedInClient::click(button);
        if (!QTest::qWaitFor([&] { return statusKey() == connected; }, 60000)) {
            out << "run " << run + 1 << " did not connect" << Qt::endl;
            return 1;
        }
        const qint64 total = clock.elapsed();
        QObject::disconnect(connection);
        totals << total;
        // Read before the button is pressed again, so waits during disconnection are not counted.
        polls << *pollWait;
        // The time from tunnel up to "connected" on screen: up at 1,200 ms and connected at 1,700
        // ms gives 500. It is 0 if the tunnel was never seen up.
        verdicts << (upAt < 0 ? 0 : total - upAt);
        out << "run " << run + 1 << ": " << total << " ms (status polls " << *pollWait << " ms, verdict wait "
            << verdicts.last() << " ms)" << Qt::endl;
        // The same button disconnects. This part is not timed, but the next run must start from
        // the disconnected state.
        SignedInClient::click(button);
        if (!QTest::qWaitFor([&] { return statusKey() == disconnected; }, 60000)) {
            out << "run " << run + 1 << " did not disconnect" << Qt::endl;
            return 1;
        }
    }
    const qint64 total = vx::test::medianOf(totals);
    // A sum of two medians, which can come from different runs, so it need not match any single
    // run.
    const qint64 fixed = vx::test::medianOf(polls) + vx::test::medianOf(verdicts);
    out << "median connect press to connected: " << total << " ms over " << runs << " runs" << Qt::endl;
    out << "of which fixed waits: " << fixed << " ms (tunnel status polls " << vx::test::medianOf(polls)
        << " ms, internet verdict polls " << vx::test::medianOf(verdicts) << " ms)" << Qt::endl;
    return 0;
}
