#include "support/test_main.h"

#include "core/async.h"
#include "core/build_settings.h"
#include "platform/single_instance.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace vx;

namespace {

struct stat statOf(const QString &path)
{
    struct stat info{};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

mode_t modeOf(const QString &path)
{
    return statOf(path).st_mode & 07777;
}

// What a later launch does, from outside the event loop the listener needs: one line, then
// the answer line.
QByteArray handOver(const QString &path, const QByteArray &line)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(2000))
        return {};
    socket.write(line);
    QByteArray reply;
    const bool ended = QTest::qWaitFor(
        [&] {
            reply += socket.readAll();
            return reply.endsWith('\n') || socket.state() != QLocalSocket::ConnectedState;
        },
        5000);
    return ended ? reply : QByteArray();
}

} // namespace

// The socket a later launch hands its link over: in a folder only this user reaches, handed to
// no listener that is not this user's, and no connection holds it without sending its line.
class TestInstanceSocket : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QByteArray m_runtime;

    QString profile() const { return m_dir.filePath(QStringLiteral("profile")); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_runtime = qgetenv("XDG_RUNTIME_DIR");
    }

    void cleanup()
    {
        if (m_runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_runtime);
        QDir(profile()).removeRecursively();
    }

    void socketLivesInAPrivateFolder_data()
    {
        QTest::addColumn<bool>("runtimeFolder");
        QTest::newRow("runtime folder") << true;
        QTest::newRow("no runtime folder") << false;
    }

    void socketLivesInAPrivateFolder()
    {
        QFETCH(bool, runtimeFolder);
        QTemporaryDir runtime;
        QVERIFY(QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                          | QFileDevice::ExeOwner));
        if (runtimeFolder)
            qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
        else
            qunsetenv("XDG_RUNTIME_DIR");

        const QString path = SingleInstance::serverNameFor(profile());
        QCOMPARE(path, SingleInstance::serverNameFor(profile()));
        QVERIFY(path != SingleInstance::serverNameFor(profile() + QStringLiteral("2")));
        const QString folder = QFileInfo(path).absolutePath();
        QCOMPARE(folder, runtimeFolder ? runtime.path() : profile() + QStringLiteral("/run"));

        SingleInstance first(path);
        QCOMPARE(first.claim(QString()), SingleInstance::Role::Primary);
        QVERIFY(S_ISSOCK(statOf(path).st_mode));
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(path) & mode_t(077), mode_t(0));
        QVERIFY(!QFileInfo::exists(QDir::temp().filePath(QFileInfo(path).fileName())));

        QSignalSpy received(&first, &SingleInstance::messageReceived);
        QCOMPARE(handOver(path, "vx://open/nodes\n"), QByteArray("ok\n"));
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("vx://open/nodes"));
    }

    // A profile folder deeper than a socket's path allows (a long home folder, no runtime folder)
    // still gets a socket of its own, in a private folder, and takes links.
    void deepProfilesStillListen()
    {
        qunsetenv("XDG_RUNTIME_DIR");
        const QString deep = profile() + QStringLiteral("/") + QString(80, QLatin1Char('d'));
        const QString path = SingleInstance::serverNameFor(deep);
        QCOMPARE(path, SingleInstance::serverNameFor(deep));
        QVERIFY(path != SingleInstance::serverNameFor(deep + QStringLiteral("2")));
        QVERIFY(path != SingleInstance::serverNameFor(profile()));
        QVERIFY2(QFile::encodeName(path).size() < 108, qPrintable(path));

        SingleInstance first(path);
        QCOMPARE(first.claim(QString()), SingleInstance::Role::Primary);
        QCOMPARE(modeOf(QFileInfo(path).absolutePath()), mode_t(0700));
        QSignalSpy received(&first, &SingleInstance::messageReceived);
        QCOMPARE(handOver(path, "vx://open/nodes\n"), QByteArray("ok\n"));
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("vx://open/nodes"));
    }

    // A listener on a socket others may reach, or in a folder others may write, gets nothing:
    // the launch fails instead of handing it the link.
    void foreignListenersGetNothing_data()
    {
        QTest::addColumn<bool>("openSocket");
        QTest::addColumn<bool>("openFolder");
        QTest::newRow("socket open to all") << true << false;
        QTest::newRow("folder writable by all") << false << true;
    }

    void foreignListenersGetNothing()
    {
        QFETCH(bool, openSocket);
        QFETCH(bool, openFolder);
        qunsetenv("XDG_RUNTIME_DIR");
        const QString path = SingleInstance::serverNameFor(profile());
        const QString folder = QFileInfo(path).absolutePath();
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, openFolder ? QFileDevice::Permissions(0x7777)
                                                          : QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                | QFileDevice::ExeOwner));
        QLocalServer listener;
        listener.setSocketOptions(openSocket ? QLocalServer::WorldAccessOption : QLocalServer::UserAccessOption);
        QVERIFY(listener.listen(path));
        QList<QLocalSocket *> connections;
        connect(&listener, &QLocalServer::newConnection, &listener, [&] {
            while (QLocalSocket *socket = listener.nextPendingConnection())
                connections << socket;
        });

        SingleInstance launch(path);
        QCOMPARE(launch.claim(QStringLiteral("vx://login#token=secret")), SingleInstance::Role::Refused);
        QVERIFY(!launch.problem().isEmpty());
        QCoreApplication::processEvents();
        QVERIFY(!listener.hasPendingConnections());
        QCOMPARE(connections.size(), 0);
        QVERIFY(QFileInfo::exists(path));
    }

    // Without a runtime folder and with a profile too deep for a socket, the socket's folder in
    // the shared temporary folder may have been made first by another user, or be a link there:
    // the launch neither listens nor hands over in it, and says which folder is wrong and why,
    // rather than that another client runs.
    void squattedTemporaryFolderIsNamed_data()
    {
        QTest::addColumn<QString>("squat");
        QTest::addColumn<bool>("socketInside");
        QTest::addColumn<QString>("why");
        QTest::newRow("folder of another user") << "owner" << false << "another user";
        QTest::newRow("folder of another user, with a socket") << "owner" << true << "another user";
        QTest::newRow("link to a folder of another user") << "link" << false << "link";
    }

    void squattedTemporaryFolderIsNamed()
    {
        QFETCH(QString, squat);
        QFETCH(bool, socketInside);
        QFETCH(QString, why);
        qunsetenv("XDG_RUNTIME_DIR");
        QTemporaryDir temp;
        const QByteArray oldTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        const ScopeExit restore([oldTemp] {
            if (oldTemp.isEmpty())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", oldTemp);
        });
        const QString deep = profile() + QStringLiteral("/") + QString(80, QLatin1Char('d'));
        const QString path = SingleInstance::serverNameFor(deep);
        const QString folder = QFileInfo(path).absolutePath();
        QVERIFY(folder.startsWith(temp.path()));
        const QString theirs = temp.filePath(QStringLiteral("theirs"));
        QVERIFY(QDir().mkdir(theirs));
        QVERIFY(::chown(QFile::encodeName(theirs).constData(), 65534, 65534) == 0);
        if (squat == QLatin1String("owner"))
            QVERIFY(QFile::rename(theirs, folder));
        else
            QVERIFY(QFile::link(theirs, folder));
        QLocalServer listener;
        if (socketInside) {
            listener.setSocketOptions(QLocalServer::UserAccessOption);
            QVERIFY(listener.listen(path));
        }

        SingleInstance launch(path);
        QCOMPARE(launch.claim(QStringLiteral("vx://open/nodes")), SingleInstance::Role::Refused);
        QVERIFY2(launch.problem().contains(folder) && launch.problem().contains(why), qPrintable(launch.problem()));
        QCOMPARE(QFileInfo(path).exists(), socketInside);
        QVERIFY(!listener.hasPendingConnections());
    }

    // Connections that never send a full line are closed after the idle bound; a full line
    // is still taken.
    void idleConnectionsAreClosed()
    {
        qunsetenv("XDG_RUNTIME_DIR");
        BuildSettings::overrideValue(QString::fromLatin1(BuildSettings::localMessageIdleTimeoutKey), 300);
        const ScopeExit restore([] {
            BuildSettings::overrideValue(QString::fromLatin1(BuildSettings::localMessageIdleTimeoutKey), QJsonValue());
        });
        const QString path = SingleInstance::serverNameFor(profile());
        SingleInstance first(path);
        QCOMPARE(first.claim(QString()), SingleInstance::Role::Primary);
        QSignalSpy received(&first, &SingleInstance::messageReceived);

        QList<std::shared_ptr<QLocalSocket>> idle;
        for (const QByteArray &sent : {QByteArray(), QByteArray("no end of line")}) {
            auto socket = std::make_shared<QLocalSocket>();
            socket->connectToServer(path);
            QVERIFY(socket->waitForConnected(2000));
            socket->write(sent);
            socket->flush();
            idle << socket;
        }
        for (const auto &socket : idle)
            QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QLocalSocket::UnconnectedState, 5000);
        QCOMPARE(received.size(), 0);

        QCOMPARE(handOver(path, "vx://open/home\n"), QByteArray("ok\n"));
        QTRY_COMPARE(received.size(), 1);
    }
};

VX_TEST_MAIN(TestInstanceSocket)
#include "tst_instance_socket.moc"
