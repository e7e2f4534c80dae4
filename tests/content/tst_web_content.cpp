/*
 * Checks how references in backend content become full URLs, how a fragment is reduced to its text
 * and how a text is recognised as HTML. webContentUrl takes a value, the bases (API host, official
 * site, language) and two flags: the first picks between one plain reference and a whole HTML
 * fragment, the second allows the official site. Most checks are tables read row by row by the
 * slot of the same name. Every row builds its own bases or configuration, so no state passes
 * between them.
 */
#include "support/config_map.h"
#include "support/test_main.h"

#include "content/web_content.h"
#include "core/remote_config.h"

using namespace vx;

namespace {

const QString apiHost = QStringLiteral("https://api.example.net");
// Ends in a slash, so expected values add the path without its leading one.
const QString proxy = QStringLiteral("https://api.example.net/proxy/web-content/");

} // namespace

class TestWebContent : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void plainReferences_data();
    void plainReferences();
    void htmlReferences_data();
    void htmlReferences();
    void feedValues();
    void textContent_data();
    void textContent();
    void htmlDetection_data();
    void htmlDetection();
    void configuredPatternDecides();
};

// Two forms are rewritten: a leading "/" means the root of the chosen base, and "internal:" means
// a page that may sit below a language. The API host's proxy is used unless an official site is
// both given and allowed.
void TestWebContent::plainReferences_data()
{
    QTest::addColumn<QString>("api");
    QTest::addColumn<QString>("official");
    QTest::addColumn<bool>("useOfficial");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    // The path is there to be dropped: /about and internal:about both resolve to the site's root,
    // not below /blog/page.
    const QString site = QStringLiteral("https://www.example.org/blog/page");
    // Has no scheme, so https is assumed. The placeholder takes the language with a hyphen,
    // zh_hans becoming zh-hans.
    const QString langSite = QStringLiteral("www.example.org/{{lang}}/help");

    QTest::newRow("root through the proxy") << apiHost << QString() << true << "/a/b.png" << proxy + "a/b.png";
    // Only internal references get the language segment; the root reference above goes to the
    // proxy without one.
    QTest::newRow("internal through the proxy's language") << apiHost << QString() << true << "internal:faq/1"
                                                           << proxy + "zh-hans/faq/1";
    QTest::newRow("absolute stays") << apiHost << site << true << "https://cdn.example.com/x.png"
                                    << "https://cdn.example.com/x.png";
    QTest::newRow("root to the official site's root") << apiHost << site << true << "/about"
                                                       << "https://www.example.org/about";
    QTest::newRow("internal to the official site") << apiHost << site << true << "internal:about"
                                                   << "https://www.example.org/about";
    QTest::newRow("official site off: proxy") << apiHost << site << false << "/logo.png" << proxy + "logo.png";
    // With no API host there is no proxy to use, so the site serves as the last resort even though
    // it is switched off.
    QTest::newRow("official site off, no host: the site") << QString() << site << false << "/logo.png"
                                                           << "https://www.example.org/logo.png";
    // With a language placeholder the site's path is kept for internal references, giving
    // /zh-hans/help/contact. The next row shows that a root reference still drops it.
    QTest::newRow("site with language, no scheme") << apiHost << langSite << true << "internal:contact"
                                                    << "https://www.example.org/zh-hans/help/contact";
    QTest::newRow("site with language, root") << apiHost << langSite << true << "/x"
                                              << "https://www.example.org/x";
    QTest::newRow("site keeps its scheme and port") << apiHost << "http://site.test:8080/any" << true << "/x"
                                                    << "http://site.test:8080/x";
    // A site that cannot be parsed is treated as absent, and the reference falls back to the
    // proxy.
    QTest::newRow("unparsable site: proxy") << apiHost << "::::" << true << "/x" << proxy + "x";
    QTest::newRow("host with a trailing slash") << apiHost + "/" << QString() << true << "/x" << proxy + "x";
    QTest::newRow("no base stays relative") << QString() << QString() << true << "/x" << "/x";
    // Starts with a slash but names its own host, so it must be told apart from a root reference;
    // it only gains the https scheme.
    QTest::newRow("two slashes keep their host") << apiHost << QString() << true << "//cdn.example.com/a.png"
                                                 << "https://cdn.example.com/a.png";
    // Tags go and &amp; is decoded before the reference is examined; otherwise the value would
    // start with "<" and not be seen as a root path.
    QTest::newRow("markup reduced to its text") << apiHost << QString() << true << "<p>/a?x=1&amp;y=2</p>"
                                                << proxy + "a?x=1&y=2";
    QTest::newRow("slash in the middle stays") << apiHost << QString() << true << "a/b" << "a/b";
}

void TestWebContent::plainReferences()
{
    QFETCH(QString, api);
    QFETCH(QString, official);
    QFETCH(bool, useOfficial);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    // The language is given with an underscore, as the app names it, while the expected URLs carry
    // the hyphen.
    const WebContentBases bases{api, official, QStringLiteral("zh_hans")};
    QCOMPARE(webContentUrl(value, bases, {false, useOfficial}), expected);
}

// In HTML mode only attribute values are rewritten, and the attribute decides the base: href may
// go to the official site, src goes to the proxy.
void TestWebContent::htmlReferences_data()
{
    QTest::addColumn<QString>("official");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("proxy only")
        << QString()
        << "<a href=\"/p\">x</a><a href=\"internal:q\">y</a><img src=\"/i.png\"><img src=\"internal:j.png\">"
        << "<a href=\"" + proxy + "p\">x</a><a href=\"" + proxy + "en/q\">y</a><img src=\"" + proxy
               + "i.png\"><img src=\"" + proxy + "en/j.png\">";
    // The site's language placeholder applies to internal:q, giving /en/q, but not to /p. The
    // pictures keep to the proxy although the site is allowed.
    QTest::newRow("links to the site, media through the proxy")
        << "https://www.example.org/{{lang}}"
        << "<a href=\"/p\">x</a><a href=\"internal:q\">y</a><img src=\"/i.png\"><img src=\"internal:j.png\">"
        << "<a href=\"https://www.example.org/p\">x</a><a href=\"https://www.example.org/en/q\">y</a><img src=\""
               + proxy + "i.png\"><img src=\"" + proxy + "en/j.png\">";
    // Only double-quoted attributes are recognised, and similar wording in the running text must
    // not be touched.
    QTest::newRow("single quotes and text untouched")
        << QString() << "<a href='/p'>see /p and internal:q</a>" << "<a href='/p'>see /p and internal:q</a>";
    QTest::newRow("absolute untouched") << QString() << "<img src=\"https://x.test/i.png\">"
                                        << "<img src=\"https://x.test/i.png\">";
    QTest::newRow("two slashes keep their host") << QString() << "<img src=\"//cdn.test/i.png\">"
                                                 << "<img src=\"https://cdn.test/i.png\">";
    // The result is still HTML, so entities are not decoded here as they are for a plain
    // reference.
    QTest::newRow("entities stay") << QString() << "<p>a &amp; b</p>" << "<p>a &amp; b</p>";
}

void TestWebContent::htmlReferences()
{
    QFETCH(QString, official);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    const WebContentBases bases{apiHost, official, QStringLiteral("en")};
    QCOMPARE(webContentUrl(value, bases, {true, true}), expected);
}

void TestWebContent::feedValues()
{
    const WebContentBases bases{apiHost, QString(), QStringLiteral("en")};
    // Null and undefined both give a null string, which a caller can tell from an empty one.
    QVERIFY(webContentUrl(QJsonValue(), bases).isNull());
    QVERIFY(webContentUrl(QJsonValue(QJsonValue::Undefined), bases).isNull());
    // A number is turned into text first; "12" has no leading slash, so it is then left as it is.
    QCOMPARE(webContentUrl(QJsonValue(12), bases), QStringLiteral("12"));
    QCOMPARE(webContentUrl(QJsonValue(QStringLiteral("/x")), bases), proxy + "x");
    QCOMPARE(htmlTextContent(QJsonValue()), QString());
    QCOMPARE(htmlTextContent(QJsonValue(QStringLiteral("<b>Fast</b> sites"))), QStringLiteral("Fast sites"));
}

void TestWebContent::textContent_data()
{
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "Plain text" << "Plain text";
    QTest::newRow("tags dropped") << "<p class=\"x\">Hello <b>world</b></p>" << "Hello world";
    // Entities are decoded after the tags are removed. In the other order &lt;3&gt; would become
    // <3> and risk being dropped as a tag.
    QTest::newRow("named entities") << "Tom &amp; Jerry &lt;3&gt; &quot;q&quot;" << "Tom & Jerry <3> \"q\"";
    // Decimal 65 is A, hexadecimal 42 is B and 43 is C; the x may be in either case.
    QTest::newRow("numeric entities") << "&#65;&#x42;&#X43;" << "ABC";
    // Covers two cases: a name that is not known, and a known name without its semicolon.
    QTest::newRow("unknown entity stays") << "&bogus; &amp" << "&bogus; &amp";
    // A "<" followed by a space does not open a tag, so nothing up to the ">" is lost.
    QTest::newRow("comparison is text") << "a < b and c > d" << "a < b and c > d";
    // The content goes along with the tags, including the <b> inside the script's string.
    QTest::newRow("script and style dropped") << "x<script>alert('<b>')</script><style>p{}</style>y" << "xy";
    QTest::newRow("comment dropped") << "a<!-- <b>hidden</b> -->b" << "ab";
    // The ">" inside the quotes must not end the tag, or 0"> would be left in the text.
    QTest::newRow("quoted greater-than in a tag") << "<a title=\"1 > 0\">link</a>" << "link";
    // No space or line break takes the place of a dropped tag, so the words run together.
    QTest::newRow("line break tag") << "one<br/>two" << "onetwo";
    QTest::newRow("non-breaking space") << "a&nbsp;b" << QStringLiteral("a\u00A0b");
}

void TestWebContent::textContent()
{
    QFETCH(QString, fragment);
    QFETCH(QString, expected);
    QCOMPARE(htmlTextContent(fragment), expected);
}

// A closing tag is what marks a text as HTML; opening tags alone do not.
void TestWebContent::htmlDetection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("html");

    QTest::newRow("empty") << QString() << false;
    QTest::newRow("plain") << "Nothing to see" << false;
    QTest::newRow("opening tags only") << "a<br>b<p>c" << false;
    QTest::newRow("one closing tag") << "a <b>b</b>" << true;
    QTest::newRow("closing tag with a quoted part") << "x</a \">\">" << true;
    QTest::newRow("lone closing bracket") << "1 </ 2" << false;
}

void TestWebContent::htmlDetection()
{
    QFETCH(QString, text);
    QFETCH(bool, html);
    // An empty configuration has to give the same answer as the built-in pattern passed directly
    // on the next line.
    QCOMPARE(isHtmlText(text, test::ConfigMap()), html);
    QCOMPARE(isHtmlText(text, QString::fromLatin1(kDefaultHtmlCheckPattern)), html);
}

void TestWebContent::configuredPatternDecides()
{
    const QString key = QString::fromLatin1(kConfigHtmlCheckRegex);
    test::ConfigMap config;
    // A configured pattern replaces the built-in one instead of adding to it, so <br> now counts
    // and a closing tag no longer does.
    config.values.insert(key, QStringLiteral("<br>"));
    QVERIFY(isHtmlText(QStringLiteral("a<br>b"), config));
    QVERIFY(!isHtmlText(QStringLiteral("a <b>b</b>"), config));
    // Case-sensitive.
    QVERIFY(!isHtmlText(QStringLiteral("a<BR>b"), config));
    // A pattern that does not compile marks nothing; an empty one neither.
    config.values.insert(key, QStringLiteral("(unclosed"));
    // The text holds a closing tag that the built-in pattern would accept, so a false here also
    // shows that a broken pattern does not fall back to it.
    QVERIFY(!isHtmlText(QStringLiteral("(unclosed</b>"), config));
    config.values.insert(key, QString(""));
    QVERIFY(!isHtmlText(QStringLiteral("a <b>b</b>"), config));
}

VX_TEST_MAIN(TestWebContent)
#include "tst_web_content.moc"
