/*
 * Downloads installers from loopback servers and checks what becomes of the update dialog's state,
 * the updater and the file. Typically a test queues a raw HTTP reply, builds a state with
 * makeState(), starts it and lets the event loop run until the state hands over or fails. Recorded
 * updater calls, opened pages and request counts then show which way it went. The server and the
 * host are shared by the whole class, so init() empties them before each run. The last test drives
 * InstallerDownload itself, without a dialog state.
 */
#include "support/loopback.h"
#include "support/recording_http_server.h"
#include "support/test_main.h"
#include "support/tls_test_server.h"
#include "support/update_fakes.h"

#include "desktop/update_check.h"
#include "desktop/update_dialog_state.h"
#include "core/async.h"
#include "core/build_settings.h"
#include "platform/in_app_update_channel.h"
#include "platform/installer_download.h"
#include "platform/method_channel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace vx;
using test::HttpReply;
using test::RecordingHttpServer;
using test::TlsTestServer;
using test::AcceptingUpdater;
using test::FakeUpdateHost;

namespace {

// The bytes follow i * 31 % 251: 0, 31, 62 and on to 248, then 28 at index 9. The pattern repeats
// after 251 bytes, which does not divide 4096, so a lost or swapped block changes the content even
// where the length still fits.
QByteArray payload(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 31 % 251);
    return bytes;
}

QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Built on the first call and shared by later ones, so replies, announced sizes, checksums and the
// file read back refer to the same 307200 bytes.
QByteArray body()
{
    static const QByteArray bytes = payload(300 * 1024);
    return bytes;
}

// The length is taken from the body given here, so a reply cut short afterwards still announces
// the full size. The cut-off row relies on that.
QByteArray withLength(const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Splits the body into chunks of at most 4096 bytes, each headed by its size in hex: the 307200
// bytes of body() make 75 chunks headed 1000. No total is sent, and the closing zero chunk is what
// tells a finished body from a cut one.
QByteArray chunked(const QByteArray &body)
{
    QByteArray out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (qsizetype at = 0; at < body.size(); at += 4096) {
        const QByteArray part = body.mid(at, 4096);
        out += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

} // namespace

// Installers come over HTTPS only: the test servers' authorities are trusted by every request.
void trust(const TlsTestServer &server)
{
    // Extends the process-wide default and keeps the authorities already in it, so a second server
    // can be added later. It has to run before the requests that need it are sent.
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificate(server.caCertificate());
    QSslConfiguration::setDefaultConfiguration(ssl);
}

// The installer download against a loopback server: progress, verification and the hand-over.
class TestUpdateDownload : public QObject
{
    Q_OBJECT

    QNetworkAccessManager m_network;
    std::unique_ptr<QTemporaryDir> m_folder;
    TlsTestServer m_server;
    FakeUpdateHost m_host;

    // An empty url stands for the package on m_server and an empty folder for this test's
    // temporary one, so a test names just what it changes. Pages the state opens are read back
    // from m_host.
    std::unique_ptr<UpdateDialogState> makeState(const InstallerIntegrity &integrity,
                                                 std::shared_ptr<MethodChannel> updater,
                                                 QString url = {}, QString folder = {},
                                                 std::chrono::milliseconds refresh = UpdateDialogState::refreshPeriod)
    {
        return std::make_unique<UpdateDialogState>(UpdateDialogState::Setup{
            QStringLiteral("New version"), url.isEmpty() ? m_server.baseUrl() + QStringLiteral("/pkg?v=3.3.0") : url,
            integrity, folder.isEmpty() ? m_folder->path() : folder, m_network, std::move(updater), m_host, refresh});
    }

    QString installerPath() const { return m_folder->filePath(QString::fromLatin1(kInstallerFileName)); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_server.certificatesReady(), qPrintable(m_server.certificateError()));
        trust(m_server);
        QVERIFY(m_server.start());
    }

    // QtTest calls this before each test and each data row. The checks compare absolute numbers of
    // requests and pages, so leftovers would break them. Replacing the folder also deletes the old
    // one with its files.
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        m_server.clear();
        m_host.opened.clear();
    }

    // Crosses a told or untold length with announced or missing integrity data. Progress depends
    // on the server's length alone, so totalKnown is false in the last row although the size was
    // announced.
    void downloadsWithProgressThenHandsOver_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<bool>("announceIntegrity");
        QTest::addColumn<bool>("totalKnown");
        QTest::newRow("announced length") << withLength(body()) << false << true;
        QTest::newRow("announced length, size and checksum") << withLength(body()) << true << true;
        QTest::newRow("no length") << chunked(body()) << false << false;
        QTest::newRow("no length, size and checksum") << chunked(body()) << true << false;
    }
    void downloadsWithProgressThenHandsOver()
    {
        QFETCH(QByteArray, response);
        QFETCH(bool, announceIntegrity);
        QFETCH(bool, totalKnown);
        m_server.enqueue(HttpReply::rawBytes(response));
        InstallerIntegrity integrity;
        if (announceIntegrity)
            integrity = InstallerIntegrity{body().size(), sha256Hex(body())};
        auto updater = std::make_shared<AcceptingUpdater>();
        auto state = makeState(integrity, updater);
        QSignalSpy handedOver(state.get(), &UpdateDialogState::handedOver);
        QList<double> seen;
        // Connected before start(), so the first report is caught too. Sorted values later mean
        // that progress never went back.
        connect(state.get(), &UpdateDialogState::changed, this, [&] { seen << state->progress(); });
        state->start();
        QVERIFY(state->refreshing());

        QTRY_COMPARE(handedOver.count(), 1);
        QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
        if (totalKnown) {
            QCOMPARE(state->progress(), 100.0);
        } else {
            // Reports without a total leave the percentage at 0 until the transfer has ended.
            seen.removeLast();
            QVERIFY(std::all_of(seen.cbegin(), seen.cend(), [](double p) { return p == 0; }));
        }
        QVERIFY(!state->failed());
        QCOMPARE(m_server.lastRequest().target, QByteArray("/pkg?v=3.3.0"));
        QCOMPARE(updater->calls.size(), 1);
        QCOMPARE(updater->calls.first().value("method").toString(), QStringLiteral("inAppUpdate"));
        QCOMPARE(updater->calls.first().value("installerPath").toString(), installerPath());
        QFile file(installerPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), body());
        QVERIFY(m_host.opened.isEmpty());
    }

    // A download that fails or does not match never reaches the updater and leaves no file.
    void failedDownloadLeavesNoInstaller_data()
    {
        QTest::addColumn<QByteArray>("response"); // empty: nothing listens
        QTest::addColumn<qint64>("size");         // -1: none announced
        QTest::addColumn<QByteArray>("sha");
        QTest::addColumn<QString>("errorKey");
        const QByteArray full = withLength(body());
        const QByteArray sha = sha256Hex(body());
        // Drops the last 1000 body bytes while the header still announces all 307200. This is
        // expected to count as a package that does not verify, not as a failed transfer.
        QTest::newRow("cut off") << full.left(full.size() - 1000) << qint64(-1) << QByteArray()
                                 << "update_ota_verify_error";
        // Stops after 102400 bytes of reply, inside a chunk and without the closing zero chunk, so
        // here the transfer itself counts as broken.
        QTest::newRow("cut off, no length") << chunked(body()).left(100 * 1024) << qint64(-1) << QByteArray()
                                            << "update_ota_download_error";
        QTest::newRow("checksum differs") << full << qint64(-1) << sha256Hex("other") << "update_ota_verify_error";
        // Announces 307201 bytes for a body of 307200 with the right checksum: a matching checksum
        // does not make up for a wrong size.
        QTest::newRow("size differs") << full << qint64(body().size() + 1) << sha << "update_ota_verify_error";
        QTest::newRow("size differs, no length") << chunked(body()) << qint64(100) << QByteArray()
                                                 << "update_ota_verify_error";
        QTest::newRow("not found")
            << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            << qint64(-1) << QByteArray() << "update_ota_download_error";
        QTest::newRow("refused") << QByteArray() << qint64(-1) << QByteArray() << "update_ota_download_error";
    }
    // The file planted first makes the last checks stricter: a failed download has to remove what
    // was at the path, not just avoid writing there.
    void failedDownloadLeavesNoInstaller()
    {
        QFETCH(QByteArray, response);
        QFETCH(qint64, size);
        QFETCH(QByteArray, sha);
        QFETCH(QString, errorKey);
        // An older package at the path must not pass for this one.
        QFile stale(installerPath());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("old package");
        stale.close();

        QString url;
        if (response.isEmpty())
            url = QStringLiteral("https://127.0.0.1:%1/pkg").arg(test::closedLoopbackPort());
        else
            m_server.enqueue(HttpReply::rawBytes(response));
        InstallerIntegrity integrity;
        if (size >= 0)
            integrity.size = size;
        integrity.sha256Hex = sha;
        auto updater = std::make_shared<AcceptingUpdater>();
        auto state = makeState(integrity, updater, url);
        state->start();

        QTRY_VERIFY(state->failed());
        QCOMPARE(state->errorKey(), errorKey);
        QVERIFY(!state->refreshing()); // the web-download button shows
        QVERIFY(!QFile::exists(installerPath()));
        QVERIFY(updater->calls.isEmpty());
        // The download page opens once by itself.
        QCOMPARE(m_host.opened, QStringList{state->downloadUrl()});
    }

    // Refused before a byte is written: a plain address, a redirect to another host, a package
    // above the bound (announced by the backend or the server, or unannounced).
    void refusedDownloads_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("expectedRequests");
        QTest::newRow("plain http") << "http" << withLength(body()) << qint64(-1) << 0;
        QTest::newRow("redirect to another host") << "redirect" << QByteArray() << qint64(-1) << 1;
        // The test sets the bound to 307200 / 3 = 102400 bytes, so the full body is over it. The
        // client learns the size from the reply, hence one request; in the last row it knows the
        // size beforehand and must not ask at all.
        QTest::newRow("announced above the bound") << "https" << withLength(body()) << qint64(-1) << 1;
        QTest::newRow("above the bound, no length") << "https" << chunked(body()) << qint64(-1) << 1;
        QTest::newRow("backend announces above the bound") << "https" << withLength(body()) << body().size() << 0;
    }

    void refusedDownloads()
    {
        QFETCH(QString, source);
        QFETCH(QByteArray, response);
        QFETCH(qint64, size);
        QFETCH(int, expectedRequests);
        BuildSettings::overrideValue(QString::fromLatin1(BuildSettings::installerMaxBytesKey), qint64(body().size() / 3));
        // QVERIFY and QCOMPARE return from the function when they fail, so the override is
        // replaced at scope exit. A bound of 102400 left behind would refuse the full package in
        // other tests.
        const ScopeExit restore([] {
            BuildSettings::overrideValue(QString::fromLatin1(BuildSettings::installerMaxBytesKey), QJsonValue());
        });
        RecordingHttpServer plain;
        QVERIFY(plain.start());
        TlsTestServer other;
        QVERIFY2(other.certificatesReady(), qPrintable(other.certificateError()));
        // An unknown authority would also keep requests away from this server. Trusting it rules
        // that cause out, so a count of 0 speaks for the refused redirect and not for a failed
        // handshake.
        trust(other);
        QVERIFY(other.start());
        other.enqueue(HttpReply::rawBytes(withLength(body())));

        QString url = m_server.baseUrl() + QStringLiteral("/pkg");
        if (source == QLatin1String("http")) {
            plain.enqueue(HttpReply::rawBytes(response));
            url = plain.baseUrl() + QStringLiteral("/pkg");
        } else if (source == QLatin1String("redirect")) {
            const QByteArray target = other.baseUrl().replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost")).toUtf8();
            m_server.enqueue(HttpReply::rawBytes("HTTP/1.1 302 Found\r\nLocation: " + target
                                                 + "/pkg\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
        } else if (expectedRequests > 0) {
            m_server.enqueue(HttpReply::rawBytes(response));
        }
        InstallerIntegrity integrity;
        if (size >= 0)
            integrity.size = size;
        auto updater = std::make_shared<AcceptingUpdater>();
        auto state = makeState(integrity, updater, url);
        state->start();

        QTRY_VERIFY(state->failed());
        QCOMPARE(state->errorKey(), QStringLiteral("update_ota_download_error"));
        QCOMPARE(m_server.requestCount() + plain.requestCount(), expectedRequests);
        QCOMPARE(other.requestCount(), 0);
        QVERIFY(!QFile::exists(installerPath()));
        QVERIFY(updater->calls.isEmpty());
    }

    // Installers go to a folder of this user's own, never to the shared temporary one.
    void installerFolderIsPrivate()
    {
        const QString folder = installerFolder();
        QVERIFY(!folder.isEmpty());
        QVERIFY(folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)));
        struct stat info{};
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
        QCOMPARE(info.st_uid, ::getuid());
        // The mask drops the file type bits, so a folder's mode of 040700 compares as 0700.
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
        // One left wider by anyone is made private again.
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
        // This call has to return the same path and also narrow the mode again. The stat must
        // follow it, since info still holds the values from before.
        QCOMPARE(installerFolder(), folder);
        QCOMPARE(::stat(QFile::encodeName(folder).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
    }

    // Uses the platform's own channel in place of the fake. The download completes, so progress
    // stands at 100, and the failure comes from the hand-over, with the key for installing by
    // hand.
    void noNativeUpdaterSendsToTheDownloadPage()
    {
        m_server.enqueue(HttpReply::rawBytes(withLength(body())));
        auto state = makeState({}, createInAppUpdateChannel());
        state->start();
        QTRY_VERIFY(state->failed());
        QCOMPARE(state->errorKey(), QStringLiteral("update_ota_manual_install"));
        QCOMPARE(state->progress(), 100.0);
        QCOMPARE(m_host.opened, QStringList{state->downloadUrl()});
        // The button opens it again; nothing opens it by itself a second time.
        state->openDownloadPage();
        // Emitted by hand to act as a later change of the state. The count stays at 2: one page
        // opened by the state and one by the call above.
        Q_EMIT state->changed();
        QCOMPARE(m_host.opened.size(), 2);
    }

    // The folder is named but not created. The request count of 0 shows that the failure comes
    // before the server is asked.
    void missingFolderFailsBeforeDownloading()
    {
        auto state = makeState({}, std::make_shared<AcceptingUpdater>(), {}, m_folder->filePath("missing"));
        state->start();
        QTRY_VERIFY(state->failed());
        QCOMPARE(state->errorKey(), QStringLiteral("update_ota_error"));
        QCOMPARE(m_server.requestCount(), 0);
    }

    void refreshesWhileDownloadingUntilClosed()
    {
        // The server stays silent, so no progress arrives and the repeated changes come from the
        // 20 ms refresh. Four periods are about 80 ms, well inside the default wait of five
        // seconds.
        m_server.enqueue(HttpReply::noAnswer());
        auto state = makeState({}, std::make_shared<AcceptingUpdater>(), {}, {}, std::chrono::milliseconds(20));
        QSignalSpy changed(state.get(), &UpdateDialogState::changed);
        state->start();
        QTRY_VERIFY(changed.count() >= 4);
        QVERIFY(state->refreshing());
        QVERIFY(!state->failed());
        // Closing the dialog stops the refresh and reports no failure.
        state->release();
        QVERIFY(!state->refreshing());
        QVERIFY(!state->failed());
    }

    void cancelledDownloadLeavesNoFile()
    {
        m_server.enqueue(HttpReply::noAnswer());
        const QString path = installerPath();
        auto download = std::make_shared<InstallerDownload>(m_network, QUrl(m_server.baseUrl() + "/pkg"), path,
                                                            InstallerIntegrity{});
        // Stays empty if run() returns normally, so the comparison at the end also catches a
        // cancelled download that ended without an error.
        std::optional<InstallerDownloadError::Kind> failure;
        bool ended = false;
        // The lambda takes what it needs as parameters because those are copied into the
        // coroutine's frame, while captures would be gone with the temporary lambda once this
        // statement ends. The shared pointer passed by value keeps the download alive while run()
        // is suspended.
        startDetached([](std::shared_ptr<InstallerDownload> d, auto *failure, bool *ended) -> QCoro::Task<> {
            try {
                co_await d->run();
            } catch (const InstallerDownloadError &e) {
                *failure = e.kind();
            }
            *ended = true;
        }(download, &failure, &ended));
        // The cancel has to meet a transfer under way, so the test first waits until the server
        // has seen the request.
        QTRY_COMPARE(m_server.requestCount(), 1);
        download->cancel();
        QVERIFY(!ended); // ends from the event loop, never inside cancel()
        QTRY_VERIFY(ended);
        QCOMPARE(failure, std::optional(InstallerDownloadError::Kind::Transfer));
        QVERIFY(!QFile::exists(path));
    }
};

VX_TEST_MAIN(TestUpdateDownload)
#include "tst_update_download.moc"
