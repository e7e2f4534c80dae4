// How long an API call takes to give up on a hostile peer, and how much memory it takes meanwhile,
// under the build's own bounds (request, idle and size). Prints one line per case.
#include "support/client_rig.h"
#include "support/flooding_http_peer.h"
#include "support/streaming_http_server.h"
#include "support/task_runner.h"
#include "api/api_client.h"
#include "api/host_state.h"
#include "core/build_settings.h"
#include "vpn/country_detection.h"
#include "platform/single_instance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>
#include <optional>

using namespace vx;
using namespace vx::test;

namespace {

// Reads the process's own VmRSS line, which the Linux kernel gives as a label, padding, a number
// and a unit: "VmRSS:   12345 kB" yields 12345. The result is -1 if the file cannot be opened or
// has no such line.
qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// An empty code means the call was answered; report() prints it that way.
struct Outcome
{
    qint64 elapsedMs = 0;
    qint64 peakRiseKiB = 0;
    qint64 peerBytes = 0;
    QString code;
};

// Runs one call to its end, sampling the resident size meanwhile; call answers the outcome's code.
Outcome measure(const std::function<QString()> &call, const std::function<qint64()> &peerBytes)
{
    const qint64 before = residentKiB();
    qint64 peak = before;
    QTimer sampler;
    // The timer fires only while call() runs the event loop, so a call that blocks without it is
    // measured by the final sample alone.
    QObject::connect(&sampler, &QTimer::timeout, [&] { peak = std::max(peak, residentKiB()); });
    sampler.start(5);
    QElapsedTimer elapsed;
    elapsed.start();
    Outcome outcome;
    outcome.code = call();
    outcome.elapsedMs = elapsed.elapsed();
    // One more sample is taken after the call, for a rise since the last tick. The figure is
    // relative to the start, so memory taken earlier does not count.
    outcome.peakRiseKiB = std::max(peak, residentKiB()) - before;
    outcome.peerBytes = peerBytes();
    return outcome;
}

Outcome callOnce(ApiClient &client, HostState &hosts, const QString &host, const std::function<qint64()> &peerBytes)
{
    // The peer is both the chosen host and the sole candidate, so the measured call is given no
    // other host to turn to.
    hosts.setChosenHost(host, true);
    hosts.setCandidateHosts({host});
    return measure(
        [&] {
            // The 120 s limit belongs to the bench, not to the client. Reaching it gives no value
            // and is reported as a call that did not end. An answer without an error entry falls
            // through the nested look-ups to an empty code.
            const std::optional<QVariantMap> answer =
                runTaskFor(client.dispatchApiRequest(QStringLiteral("/api/v3/configurations"), {}), 120000);
            return answer ? answer->value(QStringLiteral("error")).toMap().value(QStringLiteral("error_code")).toString()
                          : QStringLiteral("(did not end)");
        },
        peerBytes);
}

void report(const char *name, const Outcome &outcome)
{
    std::printf("%-34s %8lld ms %9lld KiB peak rise %12lld bytes sent  %s\n", name, static_cast<long long>(outcome.elapsedMs),
                static_cast<long long>(outcome.peakRiseKiB), static_cast<long long>(outcome.peerBytes),
                qPrintable(outcome.code.isEmpty() ? QStringLiteral("answered") : outcome.code));
}

} // namespace

int main(int argc, char **argv)
{
    // Both ends of 3,000 local connections.
    rlimit files{};
    // Both ends live in this process, so the connections need 6,000 descriptors. The soft limit is
    // raised no further than the hard one, which takes no privilege. If that is still too low the
    // bench goes on, and the count of opened connections shows it.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    QCoreApplication app(argc, argv);
    ClientRig rig(QStringLiteral("bench-device"));
    std::shared_ptr<ApiClient> client = rig.makeClient();
    const qint64 bound = BuildSettings::answerMaxBytes();
    std::printf("answer bound %lld bytes, idle bound %lld ms\n", static_cast<long long>(bound),
                static_cast<long long>(BuildSettings::answerIdleTimeout().count()));

    {
        // Each case has its own block, so its peer is gone before the next begins. Here the head
        // already gives the excess away, and the bytes sent show how much was transferred before
        // the call ended.
        FloodingHttpPeer flood(StreamingHttpServer::headFor(100'000'000, "text/plain"), QByteArray(64 * 1024, 'x'));
        report("announced 100 MB", callOnce(*client, rig.hosts, flood.baseUrl(), [&] { return flood.bytesSent(); }));
    }
    {
        // With -1 no length is announced, so the size can only be noticed by counting what
        // arrives.
        FloodingHttpPeer flood(StreamingHttpServer::headFor(-1, "text/plain"), QByteArray(64 * 1024, 'x'));
        report("endless chunked flood", callOnce(*client, rig.hosts, flood.baseUrl(), [&] { return flood.bytesSent(); }));
    }
    {
        StreamingHttpServer peer;
        peer.start();
        // One chunk one byte longer than the bound.
        peer.answer(StreamingHttpServer::headFor(-1, "text/plain"), StreamingHttpServer::Body::Whole,
                    QByteArray::number(bound + 1, 16) + "\r\n" + QByteArray(bound + 1, 'x') + "\r\n0\r\n\r\n");
        report("one byte over, unannounced", callOnce(*client, rig.hosts, peer.baseUrl(), [&] { return peer.bytesSent(); }));
    }
    {
        StreamingHttpServer peer;
        peer.start();
        // One byte less than the case before, this time announced, so the two show both sides of
        // the limit.
        peer.answer(StreamingHttpServer::headFor(bound, "text/plain"), StreamingHttpServer::Body::Whole, QByteArray(bound, 'x'));
        report("at the bound", callOnce(*client, rig.hosts, peer.baseUrl(), [&] { return peer.bytesSent(); }));
    }
    {
        StreamingHttpServer peer;
        peer.start();
        // The head promises ten bytes that never follow, so no size bound can end this call, only
        // a time bound.
        peer.answer(StreamingHttpServer::headFor(10, "text/plain"), StreamingHttpServer::Body::Silent);
        report("silent after the head", callOnce(*client, rig.hosts, peer.baseUrl(), [&] { return peer.bytesSent(); }));
    }

    // The IP look-up, with the detector's own time-out without data.
    const auto lookup = [](const QString &url, const std::function<qint64()> &peerBytes) {
        return measure(
            [&] {
                const std::optional<IpServiceAnswer> answer =
                    runTaskFor(fetchIpService(url, IpCountryDetector::kDefaultLookupTimeout, 0), 120000);
                // Success gives an empty string, as in callOnce, so report() can treat both alike.
                // A reason is cut to 60 characters to keep the line short.
                return !answer ? QStringLiteral("(did not end)") : answer->ok ? QString() : answer->reason.left(60);
            },
            peerBytes);
    };
    {
        StreamingHttpServer peer;
        peer.start();
        // At one byte a second the 1,000 bytes would take over 16 minutes, far past the 120 s
        // limit, while the steady arrival keeps the connection from ever being silent for long.
        peer.answer(StreamingHttpServer::headFor(-1, "text/plain"), StreamingHttpServer::Body::Trickle,
                    QByteArray(1000, 'x'), std::chrono::seconds(1));
        report("IP look-up, a byte a second", lookup(peer.baseUrl() + QStringLiteral("/json"), [&] { return peer.bytesSent(); }));
    }
    {
        FloodingHttpPeer flood(StreamingHttpServer::headFor(-1, "text/plain"), QByteArray(64 * 1024, 'x'));
        report("IP look-up, endless flood", lookup(flood.baseUrl() + QStringLiteral("/json"), [&] { return flood.bytesSent(); }));
    }

    // Idle connections to the single-instance socket: how many are still open after the bound.
    {
        QTemporaryDir profile;
        // Done before the first serverNameFor call, so the listener and its clients work out the
        // name under the same environment.
        qunsetenv("XDG_RUNTIME_DIR");
        SingleInstance first(SingleInstance::serverNameFor(profile.path()));
        first.claim(QString());
        std::vector<std::unique_ptr<QLocalSocket>> idle;
        // Events are processed after every fifth connection, 600 times over the loop.
        for (int i = 0; i < 3000; ++i) {
            auto socket = std::make_unique<QLocalSocket>();
            socket->connectToServer(SingleInstance::serverNameFor(profile.path()));
            idle.push_back(std::move(socket));
            // Let the listener accept as they come: its backlog is short.
            if (i % 5 == 4)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
        // Sockets that failed to connect or are already closed are left out, so this can be below
        // 3,000.
        const long long opened = std::count_if(idle.begin(), idle.end(), [](const auto &socket) {
            return socket->state() == QLocalSocket::ConnectedState;
        });
        // The clock starts once all sockets are open, so the time the first ones spent idle during
        // the loop is not included.
        QElapsedTimer elapsed;
        elapsed.start();
        const auto stillOpen = [&] {
            return std::count_if(idle.begin(), idle.end(), [](const auto &socket) {
                return socket->state() == QLocalSocket::ConnectedState;
            });
        };
        // Gives up after 30 s, and the line printed below then tells how many connections remain.
        while (stillOpen() > 0 && elapsed.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::printf("%-34s %8lld ms until the %lld idle connections opened were closed (%lld still open)\n",
                    "instance socket, idle connections", static_cast<long long>(elapsed.elapsed()), opened,
                    static_cast<long long>(stillOpen()));
    }
    return 0;
}
