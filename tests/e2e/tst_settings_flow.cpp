// The settings pages in the real client offscreen, signed in against the backend stand-in, used
// as a person would: through the router, the mouse and the keys. Switching the language changes
// the texts of the pages on screen in place; the routing switch changes the tunnel's mode and
// explains itself until the user asks not to be told again.
#include "support/signed_in_client.h"
#include "support/test_main.h"

#include "app/app_services.h"
#include "core/locale_model.h"
#include "platform/preference_store.h"
#include "ui/app_router.h"
#include "ui/dialog_host.h"
#include "ui/snack_bar_host.h"
#include "vpn/vpn_controller.h"

#include <QQuickItem>
#include <QQuickWindow>

using namespace vx;
using vx::test::SignedInClient;

namespace {

// Whether a visible text under item reads exactly text.
bool showsText(QQuickItem *item, const QString &text)
{
    if (!item || !item->isVisible())
        return false;
    if (item->inherits("QQuickText") && item->property("text").toString() == text)
        return true;
    for (QQuickItem *child : item->childItems())
        if (showsText(child, text))
            return true;
    return false;
}

bool windowShows(const QString &text)
{
    QQuickWindow *window = SignedInClient::window();
    return window && showsText(window->contentItem(), text);
}

} // namespace

class TestSettingsFlow : public QObject
{
    Q_OBJECT

private:
    SignedInClient m_client;

    QString tr(const char *key, const QString &lang, const QVariantMap &params = {})
    {
        TrOptions options;
        options.lang = lang;
        options.params = params;
        return m_client.services().locale().translate(QString::fromLatin1(key), options);
    }

    void openSettings()
    {
        AppRouter &router = m_client.services().router();
        router.go(RouteId::Home);
        QTRY_COMPARE(router.stack().size(), 1);
        router.push(RouteId::Setting);
        QTRY_VERIFY(SignedInClient::findItem(QStringLiteral("routingModeRow")));
    }

private Q_SLOTS:
    // The warnings a test function must not cause are set again for each one.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }
    // A request the stand-in did not expect fails the test that caused it.
    void cleanup() { m_client.standin().verifyNothingUnexpected(); }

    void initTestCase()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        const QString error = m_client.start();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // The languages page is reached from the settings page; choosing Chinese changes the texts
    // of the pages already open, and the snack bar says so in Chinese.
    void switchingTheLanguageChangesTheTextsInPlace()
    {
        const QString en = QString::fromLatin1(kLangEnglish);
        const QString zh = QString::fromLatin1(kLangSimplifiedChinese);
        LocaleModel &locale = m_client.services().locale();
        AppRouter &router = m_client.services().router();
        QCOMPARE(locale.language(), en);
        openSettings();
        QVERIFY(windowShows(tr("setting_title", en)));

        QVERIFY(SignedInClient::click(SignedInClient::findItem(QStringLiteral("languageRow"))));
        QTRY_COMPARE(router.stack().last().page.name, routeName(RouteId::Languages));
        QTRY_VERIFY(SignedInClient::findItem(QStringLiteral("language_zh_hans")));
        QVERIFY(windowShows(tr("languages_title", en)));

        QVERIFY(SignedInClient::click(SignedInClient::findItem(QStringLiteral("language_zh_hans"))));
        QTRY_COMPARE(locale.language(), zh);
        QCOMPARE(m_client.services().preferences().value(pref::langCode), zh);
        // The page on screen reads in Chinese at once, without being opened again.
        QTRY_VERIFY(windowShows(tr("languages_title", zh)));
        QCOMPARE(router.stack().last().page.name, routeName(RouteId::Languages));
        SnackBarHost &snackBar = m_client.services().snackBar();
        QVERIFY(snackBar.shown());
        QCOMPARE(snackBar.text(), tr("language_set", zh, {{QStringLiteral("lang"), tr("zh_hans", zh)}}));
        QTRY_VERIFY(windowShows(snackBar.text()));

        // So does the settings page under it.
        QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
        QTRY_COMPARE(router.stack().last().page.name, routeName(RouteId::Setting));
        QTRY_VERIFY(windowShows(tr("setting_title", zh)));
        QVERIFY(windowShows(tr("zh_hans", zh)));

        // And back, by the keys alone.
        QVERIFY(SignedInClient::click(SignedInClient::findItem(QStringLiteral("languageRow"))));
        QTRY_VERIFY(SignedInClient::findItem(QStringLiteral("language_en")));
        QQuickItem *english = SignedInClient::findItem(QStringLiteral("language_en"));
        QTRY_VERIFY(english->hasActiveFocus());
        QTest::keyClick(SignedInClient::window(), Qt::Key_Return);
        QTRY_COMPARE(locale.language(), en);
        QTRY_VERIFY(windowShows(tr("languages_title", en)));
    }

    // Each flip changes the mode at once and hands it to the tunnel; the popup explains it
    // until its box is ticked, which counts it as shown enough.
    void theRoutingSwitch()
    {
        VpnController &vpn = m_client.services().vpn();
        DialogHost &dialogs = m_client.services().dialogs();
        PreferenceStore &preferences = m_client.services().preferences();
        openSettings();
        QVERIFY(vpn.globalMode());
        QCOMPARE(preferences.value(pref::routeModePopupCount), 0);

        QQuickItem *row = SignedInClient::findItem(QStringLiteral("routingModeRow"));
        QVERIFY(SignedInClient::click(row));
        QVERIFY(!vpn.globalMode());
        QTRY_COMPARE(vpn.lastRoutingArgs().value(QStringLiteral("state")).toString(), QStringLiteral("off"));
        QTRY_COMPARE(preferences.value(pref::globalMode), false);
        QTRY_COMPARE(dialogs.count(), 1);
        QVERIFY(windowShows(m_client.services().locale().translate(QStringLiteral("routing_mode_title"))));
        QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
        QTRY_COMPARE(dialogs.count(), 0);
        QTRY_COMPARE(preferences.value(pref::routeModePopupCount), 1);

        // Space on the focused row flips it back; this time the box is ticked.
        QTRY_VERIFY(row->hasActiveFocus());
        QTest::keyClick(SignedInClient::window(), Qt::Key_Space);
        QVERIFY(vpn.globalMode());
        QTRY_COMPARE(dialogs.count(), 1);
        QQuickItem *box = nullptr;
        QTRY_VERIFY((box = SignedInClient::findItem(QStringLiteral("popupCheckbox"))));
        QVERIFY(SignedInClient::click(box));
        QVERIFY(SignedInClient::click(SignedInClient::findItem(QStringLiteral("dismissButton"))));
        QTRY_COMPARE(dialogs.count(), 0);
        QTRY_COMPARE(preferences.value(pref::routeModePopupCount), 3);
        QTRY_COMPARE(vpn.lastRoutingArgs().value(QStringLiteral("state")).toString(), QStringLiteral("on"));

        // No more popups.
        QVERIFY(SignedInClient::click(row));
        QVERIFY(!vpn.globalMode());
        QTRY_COMPARE(vpn.lastRoutingArgs().value(QStringLiteral("state")).toString(), QStringLiteral("off"));
        QCOMPARE(dialogs.count(), 0);
    }

    // The country page, from the settings page: automatic on a fresh profile; turning it off
    // lets the user pick from the list, and the settings page shows the pick.
    void pickingACountryByHand()
    {
        AppRouter &router = m_client.services().router();
        openSettings();
        QVERIFY(SignedInClient::click(SignedInClient::findItem(QStringLiteral("countryRow"))));
        QTRY_COMPARE(router.stack().last().page.name, routeName(RouteId::Country));
        QQuickItem *automatic = nullptr;
        QTRY_VERIFY((automatic = SignedInClient::findItem(QStringLiteral("autoCountryRow"))));
        QVERIFY(automatic->property("switchOn").toBool());
        // In automatic mode the country row opens nothing.
        QVERIFY(SignedInClient::click(SignedInClient::findItem(QStringLiteral("countryRow"))));
        QVERIFY(!SignedInClient::findItem(QStringLiteral("countryPicker")));

        QVERIFY(SignedInClient::click(automatic));
        QTRY_VERIFY(!automatic->property("switchOn").toBool());
        QVERIFY(SignedInClient::click(SignedInClient::findItem(QStringLiteral("countryRow"))));
        QQuickItem *search = nullptr;
        QTRY_VERIFY((search = SignedInClient::findItem(QStringLiteral("countrySearch"))));
        QTRY_VERIFY(search->hasActiveFocus());
        for (const char letter : {'j', 'a', 'p', 'a'})
            QTest::keyClick(SignedInClient::window(), letter);
        QQuickItem *list = SignedInClient::findItem(QStringLiteral("countryList"));
        QTRY_COMPARE(list->property("count").toInt(), 1);
        QTest::keyClick(SignedInClient::window(), Qt::Key_Down);
        QTest::keyClick(SignedInClient::window(), Qt::Key_Return);
        QTRY_VERIFY(!SignedInClient::findItem(QStringLiteral("countryPicker")));
        QTRY_VERIFY(windowShows(QStringLiteral("Japan")));

        QTest::keyClick(SignedInClient::window(), Qt::Key_Escape);
        QTRY_COMPARE(router.stack().last().page.name, routeName(RouteId::Setting));
        QTRY_VERIFY(windowShows(QStringLiteral("Japan")));
    }
};

VX_TEST_MAIN(TestSettingsFlow)
#include "tst_settings_flow.moc"
