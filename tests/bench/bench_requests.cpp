// Times API requests to one loopback TLS host: ten in a row from one client, as the services
// send them. Prints the median of several rounds. A measurement, not a test: nothing is asserted.
#include "support/bench_median.h"
#include "support/client_rig.h"
#include "support/test_main.h"
#include "support/tls_test_server.h"

#include <QElapsedTimer>
#include <QTextStream>

using namespace vx;

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VELMORIX_SECURE_BACKEND", "file");
    vx::test::IsolatedHome home;
    QApplication app(argc, argv);
    QTextStream out(stdout);
    constexpr int rounds = 15;
    constexpr int requests = 10;

    vx::test::TlsTestServer tls;
    // Lets the client reuse a connection, which the count printed at the end makes visible.
    tls.setKeepAlive(true);
    if (!tls.certificatesReady() || !tls.start()) {
        out << "no TLS server: " << tls.certificateError() << Qt::endl;
        return 1;
    }
    // The answer has no "error" entry, which is what the loop below takes for success.
    tls.setHandler([](const vx::test::RecordedRequest &) { return vx::test::HttpReply::json(R"({"data":{}})"); });
    // The server's own CA goes to the client, so that its certificate can be verified.
    vx::test::ClientRig rig(QStringLiteral("dev-1"), {tls.caCertificate()});
    rig.hosts.setChosenHost(tls.baseUrl(), true);
    rig.hosts.setCandidateHosts({tls.baseUrl()});
    const std::shared_ptr<ApiClient> client = rig.makeClient();

    // The report prints the kind "post" as POST and "1" as GET.
    for (const QString &kind : {QStringLiteral("post"), QStringLiteral("1")}) {
        DispatchOptions options;
        options.kind = kind;
        QList<qint64> totals;
        for (int round = 0; round < rounds; ++round) {
            QElapsedTimer clock;
            clock.start();
            for (int i = 0; i < requests; ++i) {
                // Blocks until the answer is there, so the ten requests run one after another and
                // never overlap.
                const QVariantMap answer = QCoro::waitFor(client->dispatchApiRequest(QStringLiteral("/api/v3/x"), options));
                if (answer.contains(QStringLiteral("error"))) {
                    out << "request failed" << Qt::endl;
                    return 1;
                }
            }
            // Stored in microseconds: a median of 25,300 prints as 25.3 ms, or 2.53 ms each. A
            // single slow round, such as one that opens the connection, hardly moves the median.
            totals << clock.nsecsElapsed() / 1000;
        }
        const qint64 median = vx::test::medianOf(totals);
        out << (kind == QLatin1String("post") ? "POST" : "GET ") << ": ten TLS requests in " << median / 1000.0
            << " ms (" << median / 1000.0 / requests << " ms each), median of " << rounds << " rounds" << Qt::endl;
    }
    // Covers both kinds together, 300 requests if none failed.
    out << "connections opened: " << tls.connectionCount() << " for " << tls.requestCount() << " requests" << Qt::endl;
    return 0;
}
