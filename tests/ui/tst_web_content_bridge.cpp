// Remote HTML as the views get it: pictures come through the image store from a real server.
#include "support/english_texts.h"
#include "support/png_reply.h"
#include "support/recording_http_server.h"
#include "support/test_main.h"

#include "core/alias_assets.h"
#include "platform/image_store.h"
#include "ui/theme_bridge.h"
#include "ui/web_content_bridge.h"

using namespace vx;
using vx::test::HttpReply;
using vx::test::RecordingHttpServer;

// The picture tests run a local server and an ImageStore behind the bridge; the link test gives it
// no store at all.
class TestWebContentBridge : public QObject
{
    Q_OBJECT

    vx::test::EnglishTexts m_texts;
    // Shared by every ImageStore made here, and removed from disk together with the test object.
    QTemporaryDir m_dir;

private Q_SLOTS:
    void pictureShownOnceKept()
    {
        RecordingHttpServer server;
        QVERIFY(server.start());
        // Twice as wide as high, so that scaling to a given width has an exact height to check.
        const QByteArray png = vx::test::pngBytes(600, 300);
        // Only /p.png exists. Any other path gets a 404, which gives the bridge one picture that
        // arrives and one that fails.
        server.setHandler([&png](const vx::test::RecordedRequest &request) {
            return request.path() == "/p.png" ? vx::test::pngReply(png) : HttpReply::json("{}", 404, "Not Found");
        });
        // The test server speaks plain http, so its address has to be named as an allowed host or
        // nothing would be fetched.
        ImageStore store([](const QUrl &url) { return url.host() == QLatin1String("127.0.0.1"); }, m_dir.path());
        AliasAssets aliases(&AliasAssets::isBundledAsset, m_texts);
        ThemeBridge theme(aliases, nullptr);
        QStringList opened;
        WebContentBridge bridge(theme, &store, {[&opened](const QString &link) { opened << link; }});

        // A single arg() fills both places, because it replaces every %1.
        const QString html = QStringLiteral("<p>A<img src=\"%1/p.png\">B<img src=\"%1/missing.png\"></p>")
                                 .arg(server.baseUrl());
        // Not kept yet: no picture, and the fetch starts.
        QVERIFY(!bridge.render(html).contains(QLatin1String("<img")));
        // The revision is what tells a view to render again, so it must have moved as well as the
        // picture being kept.
        QTRY_VERIFY(bridge.revision() > 0 && store.contains(QUrl(server.baseUrl() + "/p.png")));
        // Waits until the failed fetch is over too; otherwise its request could still be on the
        // way when the requests are counted.
        QTRY_VERIFY(!bridge.imageLoading(server.baseUrl() + "/missing.png"));
        // The last argument limits the width. The picture is 600 by 300, so at a width of 200 its
        // height becomes 300 * 200 / 600 = 100.
        const QString shown = bridge.render(html, {}, 200);
        QVERIFY2(shown.contains(store.localUrl(QUrl(server.baseUrl() + "/p.png")).toString()), qPrintable(shown));
        QVERIFY(shown.contains(QLatin1String("width=\"200\" height=\"100\"")));
        // The picture that failed leaves no tag behind, so no broken image is shown.
        QCOMPARE(shown.count(QLatin1String("<img")), 1);
        // Each picture was asked for once, however often the view renders.
        bridge.render(html);
        // One request for each address. The failed one is included, so a 404 is not asked for
        // again by later renders.
        QCOMPARE(server.requestCount(), 2);

        QCOMPARE(bridge.imageSource(server.baseUrl() + "/p.png"), store.localUrl(QUrl(server.baseUrl() + "/p.png")).toString());
        QCOMPARE(bridge.imageSource(server.baseUrl() + "/missing.png"), QString());
    }

    void picturesFromElsewhereNeverFetched()
    {
        RecordingHttpServer server;
        QVERIFY(server.start());
        // Plain http is for our own hosts only.
        ImageStore store([](const QUrl &) { return false; }, m_dir.path());
        AliasAssets aliases(&AliasAssets::isBundledAsset, m_texts);
        ThemeBridge theme(aliases, nullptr);
        WebContentBridge bridge(theme, &store, {});
        // Two kinds of refused source: a web address whose host is not allowed, and a file on the
        // local disk.
        bridge.render(QStringLiteral("<img src=\"%1/p.png\"><img src=\"file:///etc/hosts\">").arg(server.baseUrl()));
        // Asks for a picture that was not in the HTML, so the direct way in is tested as well as
        // render().
        QCOMPARE(bridge.imageSource(server.baseUrl() + "/q.png"), QString());
        // A refused picture must not count as loading, or a view would keep waiting for something
        // that never comes.
        QVERIFY(!bridge.imageLoading(server.baseUrl() + "/q.png"));
        QCOMPARE(server.requestCount(), 0);
    }

    void onlyWebAndMailLinksOpen_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<bool>("opened");
        // The scheme decides: https and mailto open, javascript and file do not, and neither does
        // a word without a scheme such as "logout".
        QTest::newRow("web") << "https://x.test/a" << true;
        QTest::newRow("mail") << "mailto:a@x.test" << true;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("in-app word") << "logout" << false;
    }
    void onlyWebAndMailLinksOpen()
    {
        QFETCH(QString, href);
        QFETCH(bool, opened);
        AliasAssets aliases(&AliasAssets::isBundledAsset, m_texts);
        ThemeBridge theme(aliases, nullptr);
        QStringList links;
        // Links need no image store, so a null one is enough here.
        WebContentBridge bridge(theme, nullptr, {[&links](const QString &link) { links << link; }});
        QCOMPARE(bridge.openLink(href), opened);
        // The return value and the callback must agree: a refused link returns false and never
        // reaches the opener, and an accepted one is passed on unchanged, once.
        QCOMPARE(links, opened ? QStringList{href} : QStringList{});
    }
};

VX_TEST_MAIN(TestWebContentBridge)
#include "tst_web_content_bridge.moc"
