// Tours the real client's pages offscreen, signed in against the backend stand-in: each route that
// has its page, in both brand flavours, with a screenshot each. A QML warning, a blank page or a
// page without its main control fails. Page issues add their routes to the table.
#include "support/signed_in_client.h"
#include "support/task_runner.h"
#include "support/test_main.h"

#include "account/user_model.h"
#include "app/app_router.h"
#include "app/app_services.h"
#include "core/app_statics.h"
#include "core/theme_flavor.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>

using namespace vx;
using vx::test::SignedInClient;

namespace {

// Route -> the object name of the control a user comes to the page for.
const QList<QPair<QString, QString>> &tourRoutes()
{
    static const QList<QPair<QString, QString>> routes{
        {QStringLiteral("home"), QStringLiteral("connectButton")},
        {QStringLiteral("unbind"), QStringLiteral("deviceList")},
    };
    return routes;
}

// The pages a signed-in user is sent away from, toured after signing out.
const QList<QPair<QString, QString>> &signedOutTourRoutes()
{
    static const QList<QPair<QString, QString>> routes{
        {QStringLiteral("login"), QStringLiteral("loginButton")},
        {QStringLiteral("code"), QStringLiteral("codeRequestButton")},
        {QStringLiteral("register"), QStringLiteral("registerButton")},
    };
    return routes;
}

// Distinct colours on a grid over the picture: a blank page has one or two.
int colourCount(const QImage &image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            seen.insert(image.pixel(x, y));
    return seen.size();
}

} // namespace

class TestRouteTour : public QObject
{
    Q_OBJECT

private:
    SignedInClient m_client;
    QString m_outDir;

private Q_SLOTS:
    void initTestCase()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        m_outDir = QDir(QStringLiteral(VX_BINARY_DIR)).filePath(QStringLiteral("screenshots/tour"));
        QDir().mkpath(m_outDir);
        const QString error = m_client.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void cleanupTestCase()
    {
        setAppWord(QString::fromLatin1(kPirnWord));
        refreshThemeFlavor();
    }

    void opensEveryPage_data()
    {
        QTest::addColumn<QString>("flavorWord");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("mainControl");
        for (const char *word : {kPirnWord, kVelmorixWord})
            for (const auto &[route, control] : tourRoutes())
                QTest::addRow("%s %s", qPrintable(route), word) << QString::fromLatin1(word) << route << control;
    }
    void opensEveryPage()
    {
        QFETCH(QString, flavorWord);
        QFETCH(QString, route);
        QFETCH(QString, mainControl);
        setAppWord(flavorWord);
        refreshThemeFlavor();
        AppRouter &router = m_client.services().router();
        router.go(AppRouter::locationOfRoute(route));
        QTRY_COMPARE(router.stack().last().page.name, route);
        QTRY_VERIFY2(SignedInClient::findItem(mainControl), qPrintable(mainControl));
        QQuickWindow *window = SignedInClient::window();
        QVERIFY(window);
        QCOMPARE(window->size(), QSize(420, 720));
        // One more frame, with the page laid out.
        QTest::qWait(100);
        const QImage image = window->grabWindow();
        QVERIFY2(colourCount(image) > 20, "the page looks blank");
        QVERIFY(image.save(QDir(m_outDir).filePath(QStringLiteral("%1-%2.png").arg(route, flavorWord))));
    }

    void opensEverySignedOutPage_data()
    {
        QTest::addColumn<QString>("flavorWord");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("mainControl");
        for (const char *word : {kPirnWord, kVelmorixWord})
            for (const auto &[route, control] : signedOutTourRoutes())
                QTest::addRow("%s %s", qPrintable(route), word) << QString::fromLatin1(word) << route << control;
    }
    // The same tour, with this row's data, once the demo account has signed out.
    void opensEverySignedOutPage()
    {
        UserModel &user = m_client.services().user();
        if (user.isAccountValid())
            QVERIFY(vx::test::runTaskFor(user.logout()).value_or(false));
        QVERIFY(!user.isAccountValid());
        opensEveryPage();
    }
};

VX_TEST_MAIN(TestRouteTour)
#include "tst_route_tour.moc"
