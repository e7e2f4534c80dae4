/*
 * Feeds the page state one configured link per data row and checks both what it gives back as the
 * link and which text its message keys lead to. The state gets its settings through a lookup
 * function, and the English texts turn the keys into the sentence compared here.
 */
#include "support/test_main.h"

#include "screens/share/refer_app_page_state.h"
#include "support/english_texts.h"
#include "ui/snack_bar_host.h"

using namespace vx;
using namespace vx::test;

class TestReferAppPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The card's message speaks of the link and the QR code only when the page shows them.
    void theMessageFitsWhatIsShown_data()
    {
        QTest::addColumn<QString>("configured");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("message");
        QTest::newRow("a link") << "https://example.com/app" << "https://example.com/app"
                                << "Use the service on your phone too: open this link or scan the QR code with your "
                                   "phone to get the mobile app.";
        QTest::newRow("no link") << "" << ""
                                 << "The link to the mobile app is not available yet. Please look here again later.";
        // Two spaces count as no link, so the state must give back an empty string and choose the
        // same message as for an unset link.
        QTest::newRow("blanks are no link") << "  " << ""
                                            << "The link to the mobile app is not available yet. Please look here "
                                               "again later.";
    }
    void theMessageFitsWhatIsShown()
    {
        QFETCH(QString, configured);
        QFETCH(QString, link);
        QFETCH(QString, message);
        EnglishTexts texts;
        SnackBarHost snackBar(nullptr);
        // The lookup answers for refer_app_link alone, so a state reading another key would get an
        // empty string and fail the first row.
        ReferAppPageState state(
            [configured](const QString &key) { return key == QLatin1String("refer_app_link") ? configured : QString(); },
            [](const QString &) {}, snackBar, texts);
        QCOMPARE(state.link(), link);
        QCOMPARE(texts.translateFirstOf(state.messageKeys()), message);
    }
};

VX_TEST_MAIN(TestReferAppPage)
#include "tst_refer_app_page.moc"
