// Remote HTML in the real client offscreen, against the backend stand-in whose FAQ feed holds
// markup that tries to make the view fetch by itself (an image tag left open in a category, a
// style's address written with an entity or a CSS escape, an entity in an attribute's name): the
// page shows the words, and the address's server never hears from the client.
#include "support/recording_http_server.h"
#include "support/png_reply.h"
#include "support/rich_text_resources.h"
#include "support/signed_in_client.h"
#include "support/standin_process.h"
#include "support/test_main.h"

#include "app/app_services.h"
#include "ui/app_router.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQuickItem>
#include <QTextDocument>

using namespace vx;
using vx::test::RecordingHttpServer;
using vx::test::SignedInClient;
using vx::test::StandinProcess;

class TestRemoteContentFlow : public QObject
{
    Q_OBJECT

private:
    RecordingHttpServer m_elsewhere;
    SignedInClient m_client;

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    // A request the stand-in did not expect fails the test that caused it.
    void cleanup() { m_client.standin().verifyNothingUnexpected(); }

    void initTestCase()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        m_elsewhere.setHandler([](const vx::test::RecordedRequest &) { return vx::test::pngReply(); });
        QVERIFY(m_elsewhere.start());
        const QString at = m_elsewhere.baseUrl();

        QFile seedFile(StandinProcess::seedPath());
        QVERIFY(seedFile.open(QIODevice::ReadOnly));
        QJsonObject webContent = QJsonDocument::fromJson(seedFile.readAll()).object().value("web_content").toObject();
        QJsonObject english = webContent.value("en").toObject();
        english.insert("faq", QJsonArray{QJsonObject{
            {"id", "faq-hostile"},
            {"title", "What is new?"},
            {"field_category", QStringLiteral("Start &lt;img src=&quot;%1/category.png&quot;").arg(at)},
            {"body", QStringLiteral("<p style=\"background-image: &#117;rl(%1/entity.png)\">Styled answer</p>"
                                    "<p style=\"background-image: u\\72l(%1/escape.png)\">Escaped answer</p>"
                                    "<table b&#97;ckground=\"%1/attribute.png\"><tr><td>Cell answer</td></tr></table>")
                         .arg(at)}}});
        webContent.insert("en", english);
        const QString error = m_client.start({}, {{"web_content", webContent}});
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void theFaqShowsTheWordsAndFetchesNothing()
    {
        m_client.services().router().push(RouteId::Faq);
        QVERIFY(SignedInClient::waitForItem(QStringLiteral("faqCategory")));
        QVERIFY(SignedInClient::press(QStringLiteral("faqQuestion")));
        QVERIFY(SignedInClient::waitForItem(QStringLiteral("faqAnswer")));
        // Shown as a user sees it: laid out and drawn.
        QVERIFY(SignedInClient::nextFrame());
        QVERIFY(SignedInClient::nextFrame());

        // The expanded list is made anew: the views are found once it is shown.
        QQuickItem *category = SignedInClient::findItem(QStringLiteral("faqCategory"));
        QQuickItem *answer = SignedInClient::findItem(QStringLiteral("faqAnswer"));
        QVERIFY(category && answer);
        QCOMPARE(m_elsewhere.connectionCount(), 0);
        // Nor would the toolkit ask for anything later, when it lays out or draws the texts again.
        const QString categoryText = category->property("text").toString();
        const QString answerText = answer->property("text").toString();
        QCOMPARE(vx::test::resourcesAskedFor(categoryText), QList<QUrl>());
        QCOMPARE(vx::test::resourcesAskedFor(answerText), QList<QUrl>());
        QTextDocument shown;
        shown.setHtml(categoryText);
        QVERIFY2(shown.toPlainText().startsWith(QStringLiteral("Start")), qPrintable(shown.toPlainText()));
        shown.setHtml(answerText);
        for (const char *words : {"Styled answer", "Escaped answer", "Cell answer"})
            QVERIFY2(shown.toPlainText().contains(QLatin1String(words)), qPrintable(shown.toPlainText()));
    }
};

VX_TEST_MAIN(TestRemoteContentFlow)
#include "tst_remote_content_flow.moc"
