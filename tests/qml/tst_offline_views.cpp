// The client's QML engines fetch nothing by themselves: an image's address, a picture in a rich
// text, a script's request all end refused, without a byte to the address; local pictures (the
// image store's copies, the bundled ones) still show.
#include "support/png_reply.h"
#include "support/recording_http_server.h"
#include "support/test_main.h"

#include "app/qml_module.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>

using namespace vx;
using vx::test::RecordingHttpServer;

class TestOfflineViews : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void viewsFetchNothingThemselves()
    {
        // The server answers any request with a real PNG, so a fetch that did get out would load
        // and end as Ready, not Error. The refusal seen below therefore can't come from a bad
        // reply.
        RecordingHttpServer server;
        server.setHandler([](const vx::test::RecordedRequest &) { return vx::test::pngReply(); });
        QVERIFY(server.start());
        QTemporaryDir dir;
        const QString local = dir.filePath(QStringLiteral("kept.png"));
        QVERIFY(QImage::fromData(vx::test::pngBytes()).save(local));

        QQmlEngine engine;
        registerQmlModule(engine);
        QQmlComponent component(&engine);
        const QString remote = server.baseUrl() + QStringLiteral("/x.png");
        // The two-argument arg() fills %1 in three places and %2 in one. The suffixes ?rich and
        // ?script give the three remote requests different addresses. requestStatus starts at 0
        // and becomes -1 once the request reaches DONE, which a refused request does too.
        component.setData(QStringLiteral(R"(
import QtQuick
Item {
    property alias remoteStatus: remote.status
    property alias localStatus: kept.status
    property int requestStatus: 0
    Image { id: remote; source: "%1" }
    Image { id: kept; source: "%2" }
    Text { textFormat: Text.RichText; text: '<img src="%1?rich">' }
    Component.onCompleted: {
        const request = new XMLHttpRequest();
        request.onreadystatechange = () => { if (request.readyState === XMLHttpRequest.DONE) requestStatus = -1; };
        request.open("GET", "%1?script");
        request.send();
    }
}
)")
                              .arg(remote, QUrl::fromLocalFile(local).toString())
                              .toUtf8(),
                          QUrl(QStringLiteral("qrc:/Probe.qml")));
        // Declared after the engine and the temporary directory, so the tree is destroyed before
        // the engine that runs it and before the picture it shows.
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));

        QTRY_COMPARE(root->property("remoteStatus").toInt(), 3);   // Image.Error
        QTRY_COMPARE(root->property("requestStatus").toInt(), -1);
        QTRY_COMPARE(root->property("localStatus").toInt(), 1);    // Image.Ready
        // Counted last, once both images and the script have settled; a count taken earlier could
        // miss a connection still on its way. A connection counts even if it sent no request.
        QCOMPARE(server.connectionCount(), 0);
    }
};

VX_TEST_MAIN(TestOfflineViews)
#include "tst_offline_views.moc"
