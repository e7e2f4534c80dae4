/*
 * Drives an UpdateDialogState, and once a bare InstallerDownload, against an HTTP server on the
 * loopback interface. It then checks the file left on disk, the calls the updater received and the
 * links the host was asked to open. A test that needs an answer queues it before start(), then
 * lets the QTRY macros spin the event loop until a signal or flag shows the end. The server and
 * the host fake live for the whole run, so init() empties both and gives each test a new folder.
 */
#include "support/loopback.h"
#include "support/recording_http_server.h"
#include "support/test_main.h"

#include "desktop/update_check.h"
#include "desktop/update_dialog_state.h"
#include "core/async.h"
#include "platform/in_app_update_channel.h"
#include "platform/installer_download.h"
#include "platform/method_channel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

using namespace vx;
using test::HttpReply;
using test::RecordingHttpServer;

namespace {

// Keeps the links in the order they were opened, so a test can check both the address and how
// often the page came up. The config refresh finishes without waiting, so it cannot delay a
// download.
class FakeUpdateHost : public UpdateHost
{
public:
    QStringList opened;

    bool pageOnScreen() const override { return true; }
    QCoro::Task<> refreshConfig(std::chrono::milliseconds) override { co_return; }
    void openLink(const QString &link, const QString &) override { opened << link; }
    void logEvent(const QString &) override {}
};

// A native updater that takes every package over.
class AcceptingUpdater : public MethodChannel
{
public:
    QList<QVariantMap> calls;

    // The method name goes into the argument map itself, replacing any argument of that key, so
    // one map per call holds everything a test compares. Both parameters are taken by value, so
    // the coroutine owns its copies.
    QCoro::Task<QVariant> invokeMethod(QString method, QVariantMap arguments) override
    {
        arguments.insert(QStringLiteral("method"), method);
        calls << arguments;
        co_return QVariant(true);
    }
    QString describe() const override { return QStringLiteral("accepting updater"); }
};

// The content is the same on every run. The pattern repeats after 251 bytes, a prime, so blocks of
// 4096 bytes begin at different points of it and a swapped or lost block changes the content. For
// i = 9 the value is 279 % 251 = 28. The product stays within int for sizes up to about 69
// million.
QByteArray payload(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 31 % 251);
    return bytes;
}

// The digest comes out as 64 lower-case hex digits.
QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Built on the first call and shared afterwards, so the many comparisons do not generate the
// 307,200 bytes again.
QByteArray body()
{
    static const QByteArray bytes = payload(300 * 1024);
    return bytes;
}

// Content-Length always counts the whole body, so cutting bytes off the end of the result gives a
// transfer shorter than announced.
QByteArray withLength(const QByteArray &body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray chunked(const QByteArray &body)
{
    QByteArray out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    // 307,200 bytes make exactly 75 chunks, each headed by its size in hex, "1000" for 4096 bytes.
    // A last part that is shorter gets its own smaller size. An empty body skips the loop and
    // leaves just the closing zero chunk.
    for (qsizetype at = 0; at < body.size(); at += 4096) {
        const QByteArray part = body.mid(at, 4096);
        out += QByteArray::number(part.size(), 16) + "\r\n" + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

} // namespace

// The installer download against a loopback server: progress, verification and the hand-over.
class TestUpdateDownload : public QObject
{
    Q_OBJECT

    QNetworkAccessManager m_network;
    // Replaced before each test; destroying the old object deletes its directory with whatever a
    // test left there.
    std::unique_ptr<QTemporaryDir> m_folder;
    RecordingHttpServer m_server;
    FakeUpdateHost m_host;

    // An empty url stands for the package on m_server and an empty folder for the test's own
    // directory. The state works on this object's m_network and m_host, so it must not outlive
    // them.
    std::unique_ptr<UpdateDialogState> makeState(const InstallerIntegrity &integrity,
                                                 std::shared_ptr<MethodChannel> updater,
                                                 QString url = {}, QString folder = {})
    {
        return std::make_unique<UpdateDialogState>(UpdateDialogState::Setup{
            QStringLiteral("New version"), url.isEmpty() ? m_server.baseUrl() + QStringLiteral("/pkg?v=3.3.0") : url,
            integrity, folder.isEmpty() ? m_folder->path() : folder, m_network, std::move(updater), m_host});
    }

    QString installerPath() const { return m_folder->filePath(QString::fromLatin1(kInstallerFileName)); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_server.start()); }

    // Runs before each data row too, so requests, links and files of one row are not seen by the
    // next.
    void init()
    {
        m_folder = std::make_unique<QTemporaryDir>();
        m_server.clear();
        m_host.opened.clear();
    }

    void downloadsWithProgressThenHandsOver_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<bool>("announceIntegrity");
        QTest::addColumn<bool>("totalKnown");
        QTest::newRow("announced length") << withLength(body()) << false << true;
        // An announced size does not stand in for a missing Content-Length: the last row has the
        // one without the other and still expects no percentage.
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
        // The spy and the progress recorder are attached before start(), so no early signal is
        // missed.
        QSignalSpy handedOver(state.get(), &UpdateDialogState::handedOver);
        QList<double> seen;
        connect(state.get(), &UpdateDialogState::changed, this, [&] { seen << state->progress(); });
        state->start();
        // start() returns while the download is still pending; the rest happens in the event loop.
        QVERIFY(state->refreshing());

        QTRY_COMPARE(handedOver.count(), 1);
        // Progress may stand still between reports but must not go back.
        QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
        if (totalKnown) {
            QCOMPARE(state->progress(), 100.0);
        } else {
            // Reports without a total leave the percentage at 0 until the transfer has ended.
            seen.removeLast();
            // The last value belongs to the end of the transfer and is dropped first. With no
            // reports left the check holds trivially.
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
        // Losing the tail of a body with a length is expected to show up in verification, while a
        // broken chunked body in the next row counts as a failed transfer.
        QTest::newRow("cut off") << full.left(full.size() - 1000) << qint64(-1) << QByteArray()
                                 << "update_ota_verify_error";
        // The cut counts head and chunk framing as well. It falls inside the 25th chunk, so the
        // closing zero chunk never arrives.
        QTest::newRow("cut off, no length") << chunked(body()).left(100 * 1024) << qint64(-1) << QByteArray()
                                            << "update_ota_download_error";
        QTest::newRow("checksum differs") << full << qint64(-1) << sha256Hex("other") << "update_ota_verify_error";
        // The checksum is right here and the size is one byte too high, so the size alone has to
        // cause the failure.
        QTest::newRow("size differs") << full << qint64(body().size() + 1) << sha << "update_ota_verify_error";
        QTest::newRow("size differs, no length") << chunked(body()) << qint64(100) << QByteArray()
                                                 << "update_ota_verify_error";
        QTest::newRow("not found")
            << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            << qint64(-1) << QByteArray() << "update_ota_download_error";
        QTest::newRow("refused") << QByteArray() << qint64(-1) << QByteArray() << "update_ota_download_error";
    }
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
        // Rows with a response leave url empty, which makes makeState point at m_server.
        if (response.isEmpty())
            url = QStringLiteral("http://127.0.0.1:%1/pkg").arg(test::closedLoopbackPort());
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
        // The old package written above must be gone too, so this proves a removal and not just
        // that nothing was written.
        QVERIFY(!QFile::exists(installerPath()));
        QVERIFY(updater->calls.isEmpty());
        // The download page opens once by itself.
        QCOMPARE(m_host.opened, QStringList{state->downloadUrl()});
    }

    // The transfer itself succeeds here, as the progress of 100 shows; the failure comes from the
    // hand-over and asks for a manual install.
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
        // Sent by hand to imitate a further change in the failed state. The count of 2 is one
        // automatic opening plus the button's.
        Q_EMIT state->changed();
        QCOMPARE(m_host.opened.size(), 2);
    }

    void missingFolderFailsBeforeDownloading()
    {
        auto state = makeState({}, std::make_shared<AcceptingUpdater>(), {}, m_folder->filePath("missing"));
        state->start();
        QTRY_VERIFY(state->failed());
        QCOMPARE(state->errorKey(), QStringLiteral("update_ota_error"));
        // No request was made, so the folder is checked before the network is used.
        QCOMPARE(m_server.requestCount(), 0);
    }

    // The server never answers, so the repeated changed signals come from the refresh period and
    // not from received data.
    void refreshesWhileDownloadingUntilClosed()
    {
        m_server.enqueue(HttpReply::noAnswer());
        auto state = makeState({}, std::make_shared<AcceptingUpdater>());
        state->setRefreshPeriod(std::chrono::milliseconds(20));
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
        std::optional<InstallerDownloadError::Kind> failure;
        bool ended = false;
        // The lambda captures nothing on purpose: its closure is a temporary that is gone after
        // this statement, while parameters are kept in the coroutine's frame. The two pointers
        // refer to locals, so the coroutine has to end before the test returns.
        startDetached([](std::shared_ptr<InstallerDownload> d, auto *failure, bool *ended) -> QCoro::Task<> {
            try {
                co_await d->run();
            } catch (const InstallerDownloadError &e) {
                *failure = e.kind();
            }
            *ended = true;
        }(download, &failure, &ended));
        // Waiting for the request makes sure that cancel() meets a transfer under way and not one
        // yet to start.
        QTRY_COMPARE(m_server.requestCount(), 1);
        download->cancel();
        QVERIFY(!ended); // ends from the event loop, never inside cancel()
        QTRY_VERIFY(ended);
        // Cancelling surfaces as a transfer error. The kind is stored before ended is set, so it
        // can be read here.
        QCOMPARE(failure, std::optional(InstallerDownloadError::Kind::Transfer));
        QVERIFY(!QFile::exists(path));
    }
};

VX_TEST_MAIN(TestUpdateDownload)
#include "tst_update_download.moc"
