// A local stand-in of the backend: serves the client's endpoints from a seeded
// in-memory state on loopback, checks signatures and common parameters, and logs
// every request. For development and end-to-end tests only.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTextStream>

#include <memory>
#include <optional>
#include <vector>

#include <unistd.h>

#include "standin_backend.h"
#include "standin_node_server.h"
#include "standin_round_trip.h"
#include "standin_server.h"
#include "standin_socket_server.h"

using namespace vx::standin;

namespace {

// The TLS configuration of a server (the node servers', the HTTP face's) from PEM files; empty
// with the reason when they cannot be read.
std::optional<QSslConfiguration> serverTls(const QString &certificateFile, const QString &keyFile, QString *error)
{
    // fromPath() returns an empty list both for a missing file and for one without a certificate,
    // so the test below covers both. The server's own certificate has to come first in the file,
    // followed by its intermediates, because a chain is presented in that order.
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificateFile);
    QFile keyIn(keyFile);
    if (chain.isEmpty() || !keyIn.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the node certificate %1 or its key %2").arg(certificateFile, keyFile);
        return std::nullopt;
    }
    // The bytes are kept because the key may be parsed twice: QSslKey has to be told the algorithm
    // and comes back null when the PEM holds another kind, so EC is tried first and RSA after it.
    const QByteArray keyBytes = keyIn.readAll();
    QSslKey key(keyBytes, QSsl::Ec);
    if (key.isNull())
        key = QSslKey(keyBytes, QSsl::Rsa);
    if (key.isNull()) {
        *error = QStringLiteral("the node key %1 is no EC or RSA key in PEM").arg(keyFile);
        return std::nullopt;
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificateChain(chain);
    tls.setPrivateKey(key);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone); // the client shows no certificate
    return tls;
}

// Offline or disabled nodes are never probed, as the client reads them.
bool isOffline(const QJsonObject &node)
{
    // The flag may be a JSON boolean or the text "true". toString() gives an empty string for a
    // boolean and toBool() gives false for a string, so both forms can be tested in turn; a node
    // without the field counts as enabled.
    const QJsonValue disable = node.value(QLatin1String("disable"));
    return node.value(QLatin1String("status")).toString() == QLatin1String("offline")
           || disable.toString() == QLatin1String("true") || disable.toBool();
}

} // namespace

int main(int argc, char *argv[])
{
    // The application object comes first because process(), the sockets and the stdin notifier
    // depend on it. Of the codes returned below, 2 means input that cannot be used and 3 a port
    // that cannot be opened.
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local backend stand-in for development and tests."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("HTTP port (0: any free port)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
    // There is no default here, unlike --port: without the option no socket server listens, while
    // an explicit 0 asks for a free port.
    const QCommandLineOption socketOption(QStringLiteral("socket-port"),
                                          QStringLiteral("Also serve socket messages on this port (0: any free port)."),
                                          QStringLiteral("port"));
    const QCommandLineOption seedOption(QStringLiteral("seed"), QStringLiteral("Seed JSON file."),
                                        QStringLiteral("file"), QStringLiteral(VX_STANDIN_SEED));
    const QCommandLineOption logOption(QStringLiteral("log"), QStringLiteral("Write the request log as JSON lines."),
                                       QStringLiteral("file"));
    const QCommandLineOption lenientOption(QStringLiteral("lenient-signatures"),
                                           QStringLiteral("Answer badly signed requests too (still logged as bad)."));
    const QCommandLineOption routesOption(QStringLiteral("list-routes"), QStringLiteral("Print the served routes."));
    const QCommandLineOption failOption(QStringLiteral("fail-route"),
                                        QStringLiteral("Make a route fail: route=refuse, route=invalid-token or route=STATUS (400-599). "
                                                       "Repeatable; also read as \"fail route=answer\" lines on stdin while running."),
                                        QStringLiteral("route=answer"));
    const QCommandLineOption nodeCertOption(QStringLiteral("node-cert"),
                                            QStringLiteral("Serve the status probe of every online seed node over TLS on "
                                                           "a free loopback port with this PEM certificate (chain); "
                                                           "the node list then names those ports."),
                                            QStringLiteral("file"));
    const QCommandLineOption nodeKeyOption(QStringLiteral("node-key"),
                                           QStringLiteral("The private key (PEM) of --node-cert."), QStringLiteral("file"));
    const QCommandLineOption roundTripOption(QStringLiteral("round-trip-ms"),
                                             QStringLiteral("Answer HTTP as over a network with this round trip: each "
                                                            "way takes half of it, and a new connection a whole one "
                                                            "before its first request goes out."),
                                             QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption tlsCertOption(QStringLiteral("tls-cert"),
                                           QStringLiteral("Serve HTTP over TLS (HTTPS) with this PEM certificate (chain)."),
                                           QStringLiteral("file"));
    const QCommandLineOption tlsKeyOption(QStringLiteral("tls-key"), QStringLiteral("The private key (PEM) of --tls-cert."),
                                          QStringLiteral("file"));
    const QCommandLineOption nodeCountOption(QStringLiteral("nodes"),
                                             QStringLiteral("Serve this many nodes: the seed's, then copies of them "
                                                            "under new ids, names and host names."),
                                             QStringLiteral("count"));
    parser.addOptions({portOption, socketOption, seedOption, logOption, lenientOption, routesOption, failOption,
                       nodeCertOption, nodeKeyOption, roundTripOption, nodeCountOption, tlsCertOption, tlsKeyOption});
    parser.process(app);

    QTextStream out(stdout);
    QTextStream err(stderr);

    QFile seedFile(parser.value(seedOption));
    if (!seedFile.open(QIODevice::ReadOnly)) {
        err << "cannot read seed " << seedFile.fileName() << Qt::endl;
        return 2;
    }
    QJsonParseError parseError;
    const QJsonDocument seed = QJsonDocument::fromJson(seedFile.readAll(), &parseError);
    // A parse failure gives a null document, so this test catches malformed text as well as valid
    // JSON whose root is an array.
    if (!seed.isObject()) {
        err << "seed is no JSON object: " << parseError.errorString() << Qt::endl;
        return 2;
    }

    // A working copy of the seed: the node count is applied first, then the node servers write
    // their addresses into it, and the backend is built from the result. Swapping the first two
    // would leave the copied nodes without servers.
    QJsonObject seedValues = seed.object();
    if (parser.isSet(nodeCountOption)) {
        bool counted = false;
        const int count = parser.value(nodeCountOption).toInt(&counted);
        QJsonArray nodes = seedValues.value(QLatin1String("nodes")).toArray();
        if (!counted || count < 0 || count > 100000 || nodes.isEmpty()) {
            err << "--nodes takes a count from 0 to 100000, and a seed with nodes" << Qt::endl;
            return 2;
        }
        // The untrimmed list is the pattern for the copies. It is known to be non-empty here, so
        // the modulo below has no zero divisor.
        const QJsonArray seeded = nodes;
        while (nodes.size() > count)
            nodes.removeLast();
        // With 3 seeded nodes and a count of 5, i = 3 copies seeded node 0 as n-copy-4 and i = 4
        // copies node 1 as n-copy-5. With a count of 2 the list was cut above and this loop does
        // not run.
        for (qsizetype i = nodes.size(); i < count; ++i) {
            QJsonObject node = seeded.at(i % seeded.size()).toObject();
            const QString number = QString::number(i + 1);
            node.insert(QStringLiteral("id"), QStringLiteral("n-copy-") + number);
            node.insert(QStringLiteral("name"), node.value(QLatin1String("name")).toString() + QLatin1Char(' ') + number);
            node.insert(QStringLiteral("host"), QStringLiteral("copy%1.standin.local").arg(number));
            nodes.append(node);
        }
        seedValues.insert(QStringLiteral("nodes"), nodes);
    }
    // Every node server listens before the HTTP port is printed: a started stand-in serves them.
    std::vector<std::unique_ptr<StandinNodeServer>> nodeServers;
    if (parser.isSet(nodeCertOption) != parser.isSet(nodeKeyOption)) {
        err << "--node-cert and --node-key go together" << Qt::endl;
        return 2;
    }
    if (parser.isSet(nodeCertOption)) {
        QString error;
        const std::optional<QSslConfiguration> tls =
            serverTls(parser.value(nodeCertOption), parser.value(nodeKeyOption), &error);
        if (!tls) {
            err << error << Qt::endl;
            return 2;
        }
        QJsonArray nodes = seedValues.value(QLatin1String("nodes")).toArray();
        for (qsizetype i = 0; i < nodes.size(); ++i) {
            QJsonObject node = nodes.at(i).toObject();
            if (isOffline(node))
                continue;
            // Held by pointer so that a listening server stays where it is when the vector grows;
            // the vector belongs to main, so the servers live until the event loop has ended.
            auto server = std::make_unique<StandinNodeServer>(node, *tls);
            if (!server->listen(QHostAddress::LocalHost)) {
                err << "cannot listen for node " << node.value(QLatin1String("id")).toString() << ": "
                    << server->errorString() << Qt::endl;
                return 3;
            }
            const QString address = server->serverAddress().toString();
            // The node list must name the port that was really opened, hence the rewrite after
            // listen(). toObject() returned a copy, so replace() below has to put the changed node
            // back.
            node.insert(QStringLiteral("ip"), address);
            node.insert(QStringLiteral("status_ip"), address);
            node.insert(QStringLiteral("port"), QString::number(server->serverPort()));
            out << "node " << node.value(QLatin1String("id")).toString() << " listening on " << server->serverPort()
                << Qt::endl;
            nodes.replace(i, node);
            nodeServers.push_back(std::move(server));
        }
        seedValues.insert(QStringLiteral("nodes"), nodes);
    }

    // Built after the edits to the seed values, and declared before the servers constructed with
    // it, so that it is destroyed after them.
    StandinBackend backend(seedValues);
    backend.setLenientSignatures(parser.isSet(lenientOption));
    if (parser.isSet(logOption) && !backend.setLogFile(parser.value(logOption))) {
        err << "cannot write log " << parser.value(logOption) << Qt::endl;
        return 2;
    }
    for (const QString &failing : parser.values(failOption)) {
        // The text splits at the first equals sign: "nodes=503" gives the route nodes and the
        // answer 503. Without an equals sign the answer is empty, which setFailingRoute() refuses.
        if (!backend.setFailingRoute(failing.section(QLatin1Char('='), 0, 0), failing.section(QLatin1Char('='), 1))) {
            err << "unknown route or answer in --fail-route " << failing << Qt::endl;
            return 2;
        }
    }
    // Listing the routes does not end the program; it goes on to serve.
    if (parser.isSet(routesOption)) {
        for (const QString &line : backend.routeListing())
            out << line << Qt::endl;
    }

    bool timed = false;
    const int roundTripMs = parser.value(roundTripOption).toInt(&timed);
    if (!timed || roundTripMs < 0 || roundTripMs > 60000) {
        err << "--round-trip-ms takes 0 to 60000" << Qt::endl;
        return 2;
    }
    StandinServer server(backend);
    if (parser.isSet(tlsCertOption) != parser.isSet(tlsKeyOption)) {
        err << "--tls-cert and --tls-key go together" << Qt::endl;
        return 2;
    }
    if (parser.isSet(tlsCertOption)) {
        QString error;
        const std::optional<QSslConfiguration> tls =
            serverTls(parser.value(tlsCertOption), parser.value(tlsKeyOption), &error);
        if (!tls) {
            err << error << Qt::endl;
            return 2;
        }
        server.sslSetup(*tls);
    }
    // With a round trip, the HTTP server listens on a port of its own behind the proxy.
    const quint16 port =
        server.listen(QHostAddress::LocalHost, roundTripMs > 0 ? quint16(0) : parser.value(portOption).toUShort());
    if (port == 0) {
        err << "cannot listen on port " << parser.value(portOption) << Qt::endl;
        return 3;
    }
    // The proxy object exists in either case but listens only with a round trip. With --port 8080
    // and --round-trip-ms 100, the proxy takes 8080 and the HTTP server a free port behind it.
    RoundTripProxy proxy(port, std::chrono::milliseconds(roundTripMs));
    if (roundTripMs > 0 && !proxy.listen(QHostAddress::LocalHost, parser.value(portOption).toUShort())) {
        err << "cannot listen on port " << parser.value(portOption) << ": " << proxy.errorString() << Qt::endl;
        return 3;
    }
    // Names the port clients must use, the proxy's if there is one. endl also flushes, so a parent
    // process reading through a pipe sees the line at once.
    out << "listening on " << (roundTripMs > 0 ? proxy.serverPort() : port) << Qt::endl;

    StandinSocketServer socketServer(backend);
    if (parser.isSet(socketOption)) {
        if (!socketServer.listen(QHostAddress::LocalHost, parser.value(socketOption).toUShort())) {
            err << "cannot listen for socket messages: " << socketServer.errorString() << Qt::endl;
            return 3;
        }
        out << "socket listening on " << socketServer.serverPort() << Qt::endl;
    }
    // A test steers the backend while the client runs, one line on stdin each: "fail route=answer",
    // "order oid=state" (an order paid, refused or timed out), "pay-expire minutes",
    // "receipt kind[=value]" (how receipts are answered) and "roles account=roles".
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    // Holds the bytes of a line whose end has not arrived yet, from one notification to the next.
    QByteArray pending;
    QObject::connect(&commands, &QSocketNotifier::activated, &app, [&] {
        char buffer[512];
        // An unbuffered read leaves no data where the notifier would not see it. It takes up to
        // 512 bytes, and the notifier fires again for the rest.
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // At end of input the descriptor stays readable, so an enabled notifier would fire without
        // pause. Disabling it ends the commands while the servers go on.
        if (got <= 0) {
            commands.setEnabled(false);
            return;
        }
        pending.append(buffer, got);
        qsizetype end;
        // One read can hold several lines or part of one: if "fail nodes=503", a line break and
        // "pay-ex" arrive together, the first command runs and "pay-ex" waits for its remainder.
        while ((end = pending.indexOf('\n')) >= 0) {
            // Decoding a complete line, not a chunk, keeps a UTF-8 character from being torn
            // between two reads. trimmed() also drops the carriage return of a CRLF line.
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            // "order o17=enable" becomes the command order, the argument o17=enable, the name o17
            // and the value enable. Further equals signs stay in the value.
            const QString command = line.section(QLatin1Char(' '), 0, 0);
            const QString argument = line.section(QLatin1Char(' '), 1);
            const QString name = argument.section(QLatin1Char('='), 0, 0);
            const QString value = argument.section(QLatin1Char('='), 1);
            // Stays false for an unknown command or an empty line, which is then answered as
            // refused.
            bool done = false;
            if (command == QLatin1String("fail")) {
                done = backend.setFailingRoute(name, value);
            } else if (command == QLatin1String("order")) {
                // setOrderState() stores whatever text it is given, so an empty state is stopped
                // here.
                done = !value.isEmpty() && backend.setOrderState(name, value);
            } else if (command == QLatin1String("roles")) {
                done = backend.setUserRoles(name, value);
            } else if (command == QLatin1String("receipt")) {
                done = backend.setReceiptAnswer(name, value);
            } else if (command == QLatin1String("pay-expire")) {
                // The whole argument is the number here. toInt() sets done, and a negative count
                // turns it back to false before the backend is touched.
                const int minutes = argument.toInt(&done);
                done = done && minutes >= 0;
                if (done)
                    backend.setPayExpireMinutes(minutes);
            }
            // The reply goes out after the change is in force, so a test that waits for it knows
            // that its next request meets the new behaviour.
            out << (done ? "ok " : "refused ") << line << Qt::endl;
        }
    });
    return app.exec();
}
