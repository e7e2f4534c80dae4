// A local stand-in of the backend: serves the client's endpoints from a seeded
// in-memory state on loopback, checks signatures and common parameters, and logs
// every request. For development and end-to-end tests only.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTextStream>

#include <unistd.h>

#include "standin_backend.h"
#include "standin_server.h"
#include "standin_socket_server.h"

using namespace vx::standin;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local backend stand-in for development and tests."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("HTTP port (0: any free port)."),
                                        QStringLiteral("port"), QStringLiteral("0"));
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
    parser.addOptions({portOption, socketOption, seedOption, logOption, lenientOption, routesOption, failOption});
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
    if (!seed.isObject()) {
        err << "seed is no JSON object: " << parseError.errorString() << Qt::endl;
        return 2;
    }

    StandinBackend backend(seed.object());
    backend.setLenientSignatures(parser.isSet(lenientOption));
    if (parser.isSet(logOption) && !backend.setLogFile(parser.value(logOption))) {
        err << "cannot write log " << parser.value(logOption) << Qt::endl;
        return 2;
    }
    for (const QString &failing : parser.values(failOption)) {
        if (!backend.setFailingRoute(failing.section(QLatin1Char('='), 0, 0), failing.section(QLatin1Char('='), 1))) {
            err << "unknown route or answer in --fail-route " << failing << Qt::endl;
            return 2;
        }
    }
    if (parser.isSet(routesOption)) {
        for (const QString &line : backend.routeListing())
            out << line << Qt::endl;
    }

    StandinServer server(backend);
    const quint16 port = server.listen(QHostAddress::LocalHost, parser.value(portOption).toUShort());
    if (port == 0) {
        err << "cannot listen on port " << parser.value(portOption) << Qt::endl;
        return 3;
    }
    out << "listening on " << port << Qt::endl;

    StandinSocketServer socketServer(backend);
    if (parser.isSet(socketOption)) {
        if (!socketServer.listen(QHostAddress::LocalHost, parser.value(socketOption).toUShort())) {
            err << "cannot listen for socket messages: " << socketServer.errorString() << Qt::endl;
            return 3;
        }
        out << "socket listening on " << socketServer.serverPort() << Qt::endl;
    }
    // A test changes failing routes while the client runs: "fail route=answer" lines on stdin.
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&commands, &QSocketNotifier::activated, &app, [&] {
        char buffer[512];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            commands.setEnabled(false);
            return;
        }
        pending.append(buffer, got);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            const QString failing = line.section(QLatin1Char(' '), 1);
            const bool done = line.startsWith(QLatin1String("fail "))
                              && backend.setFailingRoute(failing.section(QLatin1Char('='), 0, 0),
                                                         failing.section(QLatin1Char('='), 1));
            out << (done ? "ok " : "refused ") << line << Qt::endl;
        }
    });
    return app.exec();
}
