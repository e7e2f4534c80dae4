/*
 * Plays a download through the update dialog's state against a local HTTPS server and checks what
 * the QML view shows for it. The server starts once and its CA certificate goes into the
 * process-wide TLS defaults before a row makes a request. A row then queues a reply or picks a
 * closed port, puts a view over a new state, shows it, starts the download, waits for that row's
 * outcome and only then compares texts and visibility. The network manager, server, download
 * folder and host fake are shared between rows, so a row clears the host's list first and the
 * server last.
 */
#include "support/loopback.h"
#include "support/recording_http_server.h"
#include "support/test_main.h"
#include "support/tls_test_server.h"
#include "support/update_fakes.h"
#include "support/view_root.h"

#include "app/qml_module.h"
#include "desktop/update_check.h"
#include "desktop/update_dialog_state.h"
#include "platform/method_channel.h"

#include <QNetworkAccessManager>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSslConfiguration>
#include <QTemporaryDir>

using namespace vx;
using test::AcceptingUpdater;
using test::FakeUpdateHost;
using test::HttpReply;

// The updater dialog's view over its state: progress, failure text and buttons.
class TestUpdateDialogView : public QObject
{
    Q_OBJECT

    QNetworkAccessManager m_network;
    QTemporaryDir m_folder;
    // Installers come over HTTPS only.
    test::TlsTestServer m_server;
    FakeUpdateHost m_host;
    test::ViewRoot m_views;

private Q_SLOTS:
    void initTestCase()
    {
        // The graphics API has to be chosen before the first window initialises its scene graph,
        // so this comes first and holds for the whole process.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QVERIFY2(m_server.certificatesReady(), qPrintable(m_server.certificateError()));
        // The CA is added to a copy of the current defaults, which keeps the other TLS settings.
        // The change stays in force for the rest of the process.
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificate(m_server.caCertificate());
        QSslConfiguration::setDefaultConfiguration(ssl);
        QVERIFY(m_server.start());
    }

    void showsTheDownloadAndItsEnd_data()
    {
        QTest::addColumn<QString>("server"); // "silent", "full" or "refused"
        QTest::addColumn<QString>("percent");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("buttons");
        // The server takes the request and stays quiet, so the dialog is caught in mid-download:
        // still 0% and no buttons.
        QTest::newRow("downloading") << "silent" << "0%" << "" << false;
        // The reply announces 4 bytes and sends the 4 bytes of "pkg!", so the download completes
        // at 100%.
        QTest::newRow("handed over") << "full" << "100%" << "" << false;
        QTest::newRow("failed") << "refused" << "0%" << "The update could not be downloaded." << true;
    }
    void showsTheDownloadAndItsEnd()
    {
        QFETCH(QString, server);
        QFETCH(QString, percent);
        QFETCH(QString, error);
        QFETCH(bool, buttons);
        m_host.opened.clear();
        QString url = m_server.baseUrl() + QStringLiteral("/pkg");
        if (server == QLatin1String("silent"))
            m_server.enqueue(HttpReply::noAnswer());
        else if (server == QLatin1String("full"))
            m_server.enqueue(HttpReply::rawBytes("HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\npkg!"));
        else
            url = QStringLiteral("https://127.0.0.1:%1/pkg").arg(test::closedLoopbackPort());
        // Declared before the engine and the view, and so destroyed after them: the view's
        // bindings never outlive the state they read.
        UpdateDialogState state(UpdateDialogState::Setup{QStringLiteral("New version"), url, {}, m_folder.path(),
                                                         m_network, std::make_shared<AcceptingUpdater>(), m_host});
        QSignalSpy handedOver(&state, &UpdateDialogState::handedOver);

        QQmlEngine engine;
        m_views.prepare(engine);
        QStringList warnings;
        connect(&engine, &QQmlEngine::warnings, this, [&warnings](const QList<QQmlError> &errors) {
            for (const QQmlError &e : errors)
                warnings << e.toString();
        });
        // The state is passed as an initial property, so it is there when the view's bindings are
        // first evaluated; setting it after creation could leave warnings that fail the check at
        // the end.
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Velmorix/desktop/UpdateDialog.qml")));
        std::unique_ptr<QObject> object(
            component.createWithInitialProperties({{"dialogState", QVariant::fromValue<QObject *>(&state)}}));
        auto *view = qobject_cast<QQuickItem *>(object.get());
        QVERIFY2(view, qPrintable(component.errorString()));
        QQuickWindow window;
        window.resize(420, 720);
        view->setParentItem(window.contentItem());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The download starts once the window is exposed. The wait depends on the row: a request
        // received, one handover signal or the failed state. Without it the comparisons below
        // could run before the outcome.
        state.start();
        if (server == QLatin1String("silent"))
            QTRY_COMPARE(m_server.requestCount(), 1);
        else if (server == QLatin1String("full"))
            QTRY_COMPARE(handedOver.count(), 1);
        else
            QTRY_VERIFY(state.failed());

        const auto child = [&](const char *name) { return view->findChild<QQuickItem *>(QString::fromLatin1(name)); };
        QCOMPARE(child("updateTitle")->property("text").toString(), QStringLiteral("New version"));
        QCOMPARE(child("updatePercent")->property("text").toString(), percent);
        QCOMPARE(child("updateError")->isVisible(), !error.isEmpty());
        QCOMPARE(child("updateError")->property("text").toString(), error);
        QCOMPARE(child("updateDismissButton")->isVisible(), buttons);
        QCOMPARE(child("webDownloadButton")->isVisible(), buttons);
        // The click is sent by invoking the button's signal, with no pointer involved. One click
        // must open exactly one more entry on the fake host.
        if (buttons) {
            const int before = int(m_host.opened.size());
            QMetaObject::invokeMethod(child("webDownloadButton"), "clicked");
            QCOMPARE(m_host.opened.size(), before + 1);
        }
        state.release();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        m_server.clear();
    }
};

VX_TEST_MAIN(TestUpdateDialogView)
#include "tst_update_dialog_view.moc"
