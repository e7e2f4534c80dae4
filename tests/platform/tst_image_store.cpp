// The store of remote pictures, against a loopback HTTP server.
#include "support/test_main.h"

#include "platform/image_store.h"
#include "support/png_reply.h"
#include "support/recording_http_server.h"
#include "support/task_runner.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

using namespace vx;
using namespace vx::test;

namespace {

// Plain http only to 127.0.0.1, as if it were the backend.
bool loopbackOnly(const QUrl &url)
{
    // Compares the host as text, without resolving it. "localhost" is therefore refused although
    // it reaches the same server, which lets the tests use it as the foreign host.
    return url.host() == QLatin1String("127.0.0.1");
}

} // namespace

class TestImageStore : public QObject
{
    Q_OBJECT

private:
    // One folder serves the whole test object; init() empties it so that no picture carries over
    // between tests.
    QTemporaryDir m_dir;
    // Set only between init() and cleanup(), so at() must not be called outside a test.
    RecordingHttpServer *m_server = nullptr;

    QUrl at(const QString &path) const { return QUrl(m_server->baseUrl() + path); }

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // This removes the folder itself as well as its contents, so a store has to create it
        // again before it can keep anything.
        QDir(m_dir.path()).removeRecursively();
        m_server = new RecordingHttpServer(this);
        QVERIFY(m_server->start());
    }

    void cleanup()
    {
        // Deleted here rather than left to the parent, which would keep every test's server alive
        // until the test object goes.
        delete m_server;
        m_server = nullptr;
    }

    void aPictureIsFetchedOnceAndKept()
    {
        ImageStore store(&loopbackOnly, m_dir.path());
        m_server->setHandler([](const RecordedRequest &) { return pngReply(); });
        const QUrl url = at(QStringLiteral("/logo.png"));
        QVERIFY(!store.contains(url));
        QVERIFY(store.localUrl(url).isEmpty());

        // The spy has to exist before the fetch starts, or the signal would be missed.
        QSignalSpy stored(&store, &ImageStore::stored);
        QCOMPARE(runTaskFor(store.precache(url)), std::optional<bool>(true));
        QVERIFY(store.contains(url));
        QCOMPARE(stored.count(), 1);
        const QUrl local = store.localUrl(url);
        QVERIFY(local.isLocalFile());
        QVERIFY(!QImage(local.toLocalFile()).isNull());

        // The second call still answers true, but from the kept file: the server's count stays at
        // 1.
        QCOMPARE(runTaskFor(store.precache(url)), std::optional<bool>(true));
        QCOMPARE(m_server->requestCount(), 1);

        store.evict(url);
        QVERIFY(!store.contains(url));
    }

    void callsWhileFetchingShareTheFetch()
    {
        ImageStore store(&loopbackOnly, m_dir.path());
        m_server->setHandler([](const RecordedRequest &) { return pngReply(); });
        const QUrl url = at(QStringLiteral("/shared.png"));
        std::optional<bool> first, second;
        // A QCoro task starts running when it is created, so the first fetch is already under way
        // when the second call is made. Awaiting the first before creating the second would test
        // the kept file instead of the sharing.
        QCoro::Task<bool> one = store.precache(url);
        QCoro::Task<bool> two = store.precache(url);
        // The lambda is a temporary that lives until the end of this full expression, and the
        // coroutine reaches its captures through it. Keeping the task and running it in a later
        // statement would leave those captures dangling.
        QVERIFY(runTask([&]() -> QCoro::Task<> {
            first = co_await one;
            second = co_await two;
        }()));
        // The optional stays empty until its await returns, so this comparison tells an unfinished
        // call from one that answered false.
        QCOMPARE(first, std::optional<bool>(true));
        QCOMPARE(second, std::optional<bool>(true));
        QCOMPARE(m_server->requestCount(), 1);
    }

    void nothingIsKeptOfAFailedFetch_data()
    {
        QTest::addColumn<HttpReply>("reply");
        // The body remains a good picture, so the status alone has to make the fetch fail.
        HttpReply missing = pngReply();
        missing.status = 404;
        missing.reason = "Not Found";
        QTest::newRow("not found") << missing;
        QTest::newRow("not a picture") << HttpReply::json(R"({"status":"ok"})");
        // The padding alone is 4096 bytes, twice the 2048 allowed by the test, while the data
        // still begins as a valid picture.
        QTest::newRow("over the size bound") << pngReply(pngBytes() + QByteArray(4096, 'x'));
        // The header announces 5000 bytes, but only the picture's own bytes follow, so a readable
        // image is not enough when the body is incomplete.
        QTest::newRow("cut short") << HttpReply::rawBytes(
            "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n" +
            pngBytes());
    }

    void nothingIsKeptOfAFailedFetch()
    {
        QFETCH(HttpReply, reply);
        ImageStoreLimits limits;
        limits.maxImageBytes = 2048;
        ImageStore store(&loopbackOnly, m_dir.path(), limits);
        m_server->enqueue(reply);
        const QUrl url = at(QStringLiteral("/broken.png"));
        QCOMPARE(runTaskFor(store.precache(url)), std::optional<bool>(false));
        QVERIFY(!store.contains(url));
        // Looks at the disk as well as at contains(), so a partial file left behind would be
        // noticed. A folder that was never created also lists as empty.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files), QStringList());
    }

    void aSilentServerEndsTheFetch()
    {
        ImageStoreLimits limits;
        // With a server that sends nothing, the idle limit of 200 ms runs out before the total of
        // 400 ms. The call must then answer false rather than hang.
        limits.idle = std::chrono::milliseconds(200);
        limits.total = std::chrono::milliseconds(400);
        ImageStore store(&loopbackOnly, m_dir.path(), limits);
        m_server->enqueue(HttpReply::noAnswer());
        QCOMPARE(runTaskFor(store.precache(at(QStringLiteral("/slow.png")))), std::optional<bool>(false));
    }

    void onlyAllowedAddressesAreFetched_data()
    {
        QTest::addColumn<QString>("address");
        // %1 becomes the live server's port, so a request that got past the rule would arrive
        // there and be counted.
        QTest::newRow("plain http to another host") << QStringLiteral("http://localhost:%1/a.png");
        QTest::newRow("file") << QStringLiteral("file:///etc/hostname");
        QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1:%1/a.png");
        QTest::newRow("data") << QStringLiteral("data:image/png;base64,AAAA");
        QTest::newRow("empty") << QString();
    }

    void onlyAllowedAddressesAreFetched()
    {
        QFETCH(QString, address);
        ImageStore store(&loopbackOnly, m_dir.path());
        m_server->setHandler([](const RecordedRequest &) { return pngReply(); });
        // QString::arg() warns when the text has no placeholder, so addresses without %1 are used
        // unchanged.
        const QUrl url(address.contains(QLatin1String("%1")) ? address.arg(m_server->port()) : address);
        QVERIFY(!store.isFetchable(url));
        QCOMPARE(runTaskFor(store.precache(url)), std::optional<bool>(false));
        // The handler would have served a good picture, so false together with a count of 0 shows
        // that the address was turned down before any request.
        QCOMPARE(m_server->requestCount(), 0);
        QVERIFY(!store.contains(url));
    }

    void aRedirectIsHeldToTheSameRule_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("kept");
        QTest::newRow("to an allowed host") << QStringLiteral("http://127.0.0.1:%1/final.png") << true;
        QTest::newRow("to plain http elsewhere") << QStringLiteral("http://localhost:%1/final.png") << false;
    }

    void aRedirectIsHeldToTheSameRule()
    {
        QFETCH(QString, target);
        QFETCH(bool, kept);
        ImageStore store(&loopbackOnly, m_dir.path());
        const QByteArray location = target.arg(m_server->port()).toLatin1();
        // The handler is kept by the server, which outlives this function's locals, so it captures
        // the location by value. Any path other than /final.png is redirected.
        m_server->setHandler([location](const RecordedRequest &request) {
            if (request.path() == "/final.png")
                return pngReply();
            HttpReply moved;
            moved.status = 302;
            moved.reason = "Found";
            moved.headers = {{"Location", location}};
            moved.body.clear();
            return moved;
        });
        const QUrl url = at(QStringLiteral("/moved.png"));
        QCOMPARE(runTaskFor(store.precache(url)), std::optional<bool>(kept));
        // The picture is looked up by the address first asked for, /moved.png, not by the one the
        // redirect led to.
        QCOMPARE(store.contains(url), kept);
    }

    void theOldestPicturesLeaveOverTheStoreBound()
    {
        const QByteArray picture = pngBytes(32);
        ImageStoreLimits limits;
        // Room for two and a half pictures: two fit, and a third makes 3 > 2.5, so one has to go.
        limits.maxStoreBytes = picture.size() * 2 + picture.size() / 2;
        ImageStore store(&loopbackOnly, m_dir.path(), limits);
        m_server->setHandler([picture](const RecordedRequest &) { return pngReply(picture); });
        const QList<QUrl> urls{at(QStringLiteral("/1.png")), at(QStringLiteral("/2.png")), at(QStringLiteral("/3.png"))};
        for (const QUrl &url : urls) {
            QCOMPARE(runTaskFor(store.precache(url)), std::optional<bool>(true));
            // Distinct ages, whatever the file system's time resolution.
            QFile file(store.localUrl(url).toLocalFile());
            QVERIFY(file.open(QIODevice::ReadWrite));
            // The files are dated 100, 90 and 80 seconds back, in the order they were stored. A
            // picture just being stored has the current time and is therefore the newest, so the
            // one to leave is predictable.
            const int index = int(urls.indexOf(url));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-100 + index * 10),
                                     QFileDevice::FileModificationTime));
        }
        // Storing the third let the first go; storing a fourth lets the second go.
        QCOMPARE(runTaskFor(store.precache(at(QStringLiteral("/4.png")))), std::optional<bool>(true));
        QVERIFY(!store.contains(urls[0]));
        QVERIFY(!store.contains(urls[1]));
        QVERIFY(store.contains(urls[2]));
        QVERIFY(store.contains(at(QStringLiteral("/4.png"))));
    }
};

VX_TEST_MAIN(TestImageStore)
#include "tst_image_store.moc"
