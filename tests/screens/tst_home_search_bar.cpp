// The home search bar's input: what looks like a host, and where each kind of text leads (a
// typed web address as typed, a host behind "https://", everything else to the web search).
#include "support/test_main.h"

#include "screens/home/home_search_bar_state.h"
#include "support/home_fakes.h"

using namespace vx;
using namespace vx::test;

namespace {
// The expected search addresses are this prefix plus the percent-encoded text, so they match only
// while a bar built on an unconfigured FakeHomeNoticeWorld searches with the same prefix.
const QString kSearch = QStringLiteral("https://search.test/search?q=");
} // namespace

class TestHomeSearchBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void looksLikeHost_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVariant>("pattern");
        QTest::addColumn<bool>("host");
        // A default-constructed QVariant is invalid, so looksLikeHost() leaves the config key
        // unset and the bar falls back to its own pattern.
        const QVariant builtIn;
        QTest::newRow("label.label") << "example.com" << builtIn << true;
        QTest::newRow("sub domains and a path") << "news.example.co.uk/today?x=1#top" << builtIn << true;
        QTest::newRow("one-letter top label") << "example.c" << builtIn << false;
        QTest::newRow("dotted address with port and path") << "10.0.0.1:8080/admin" << builtIn << true;
        QTest::newRow("a blank") << "example.com today" << builtIn << false;
        QTest::newRow("a word") << "weather" << builtIn << false;
        QTest::newRow("empty text") << "" << builtIn << false;
        // Unlike the invalid variant above, this one is valid and is inserted as an empty pattern,
        // which has to match nothing even though an empty regular expression would match any text.
        QTest::newRow("empty pattern") << "example.com" << QVariant("") << false;
        // "intranet" has no dot and would fail the built-in pattern, as "weather" does, so a true
        // here shows that the configured pattern replaces it.
        QTest::newRow("configured pattern") << "intranet" << QVariant("^intra") << true;
        QTest::newRow("configured pattern is case-sensitive") << "Intranet" << QVariant("^intra") << false;
        // "([" does not compile as a regular expression. The answer is then no host, without a
        // return to the built-in pattern that accepts example.com.
        QTest::newRow("broken pattern") << "example.com" << QVariant("([") << false;
    }
    void looksLikeHost()
    {
        QFETCH(QString, text);
        QFETCH(QVariant, pattern);
        FakeHomeNoticeWorld world;
        if (pattern.isValid())
            world.config.insert(QString::fromLatin1(kConfigUrlRegex), pattern.toString());
        HomeSearchBarState bar(world, world);
        QTEST(bar.looksLikeHost(text), "host");
    }

    void searchInput_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address");
        QTest::newRow("host") << "example.com" << "https://example.com";
        QTest::newRow("host with path") << "example.com/a/b?c=d" << "https://example.com/a/b?c=d";
        QTest::newRow("address with port and path") << "192.168.1.1:8443/setup" << "https://192.168.1.1:8443/setup";
        // Read as a URL, this text has the scheme "example.com", so it must be recognised as a
        // host before its scheme can send it to the search.
        QTest::newRow("host and port") << "example.com:8080" << "https://example.com:8080";
        QTest::newRow("https as typed") << "https://example.com/x" << "https://example.com/x";
        QTest::newRow("http as typed") << "http://example.com" << "http://example.com";
        // The scheme is compared without regard to case, yet the text is opened unchanged.
        QTest::newRow("upper-case scheme") << "HTTPS://example.com" << "HTTPS://example.com";
        QTest::newRow("words") << "vpn speed test" << kSearch + "vpn%20speed%20test";
        // A bare & or # would end the query value early and a + may be read as a blank, so all
        // three are encoded.
        QTest::newRow("words keep their signs") << "c++ & rust #1" << kSearch + "c%2B%2B%20%26%20rust%20%231";
        QTest::newRow("a local file is searched") << "file:///etc/passwd" << kSearch + "file%3A%2F%2F%2Fetc%2Fpasswd";
        QTest::newRow("a script is searched") << "javascript:alert(1)" << kSearch + "javascript%3Aalert%281%29";
        QTest::newRow("another scheme is searched") << "mailto:a@example.com" << kSearch + "mailto%3Aa%40example.com";
        // The scheme alone is not enough: without "//" and a host the text is searched.
        QTest::newRow("a scheme without a host") << "https:example" << kSearch + "https%3Aexample";
        QTest::newRow("a word") << "weather" << kSearch + "weather";
        // An empty search opens nothing.
        QTest::newRow("nothing") << "" << "";
        QTest::newRow("only blanks") << "  \t " << "";
    }
    void searchInput()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        FakeHomeNoticeWorld world;
        HomeSearchBarState bar(world, world);
        bar.openSearchInput(text);
        // Comparing the whole list also proves that nothing else was opened; an empty address
        // expects no entry at all.
        QCOMPARE(world.opened, address.isEmpty() ? QStringList() : QStringList{QStringLiteral("launch_url ") + address});
    }
};

VX_TEST_MAIN(TestHomeSearchBar)
#include "tst_home_search_bar.moc"
