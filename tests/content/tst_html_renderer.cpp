#include "support/test_main.h"

#include "content/html_renderer.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

using namespace vx;

namespace {

const ContentThemeColors colors{QColor(0x10, 0x80, 0x40), QColor(0x08, 0x40, 0x20), QColor(0xE0, 0xF0, 0xE8)};

ContentRenderOptions optionsWith(const StyleRules &overrides = {})
{
    ContentRenderOptions options;
    options.sheet = mergeStyleRules(contentStyleSheet(colors), overrides);
    return options;
}

// The body of a rendered document, without the style sheet.
QString bodyOf(const QString &rendered)
{
    const qsizetype start = rendered.indexOf(QLatin1String("<body>"));
    const qsizetype end = rendered.lastIndexOf(QLatin1String("</body>"));
    return start < 0 || end < 0 ? QString() : rendered.mid(start + 6, end - start - 6);
}

QTextCharFormat formatOf(QTextDocument &document, const QString &text)
{
    const QTextCursor found = document.find(text);
    if (found.isNull())
        return {};
    QTextCursor at(&document);
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

} // namespace

class TestHtmlRenderer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bodyMarkup_data();
    void bodyMarkup();
    void styleSheetApplies();
    void overrideReplacesWholeRule();
    void alertBecomesTable();
    void images_data();
    void images();
    void wideImageScaledDown();
    void openableLinks_data();
    void openableLinks();
};

void TestHtmlRenderer::bodyMarkup_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("body");

    QTest::newRow("kept as written") << "<p class=\"a\">Hi <b>there</b></p>" << "<p class=\"a\">Hi <b>there</b></p>";
    QTest::newRow("hidden element and its content dropped")
        << "<div class=\"x d-none\"><div>gone</div><img src=\"https://x.test/a.png\"></div><p>kept</p>"
        << "<p>kept</p>";
    QTest::newRow("scripts, styles and frames dropped")
        << "a<script>alert(1)</script><style>p{color:red}</style><iframe src=\"https://x.test\">f</iframe>b"
        << "ab";
    QTest::newRow("document wrapper unwrapped")
        << "<!DOCTYPE html><html><head><title>T</title></head><body><p>x</p></body></html>" << "<p>x</p>";
    QTest::newRow("handlers and fetching style dropped")
        << "<p onclick=\"go()\" style=\"background-image:url(file:///etc/x)\" background=\"a.png\" class=\"c\">t</p>"
        << "<p class=\"c\">t</p>";
    QTest::newRow("plain style kept") << "<span style=\"color:red\">r</span>" << "<span style=\"color:red\">r</span>";
    QTest::newRow("stray closing tag ignored") << "a</div>b" << "ab";
    QTest::newRow("unclosed element closed") << "<ul><li>one" << "<ul><li>one</li></ul>";
    QTest::newRow("overlapping tags closed in order") << "<b><i>x</b>y" << "<b><i>x</i></b>y";
    QTest::newRow("comment dropped") << "a<!-- <script> -->b" << "ab";
    QTest::newRow("links kept") << "<a href=\"javascript:x()\">j</a>" << "<a href=\"javascript:x()\">j</a>";
}

void TestHtmlRenderer::bodyMarkup()
{
    QFETCH(QString, html);
    QFETCH(QString, body);
    QCOMPARE(bodyOf(renderContentHtml(html, optionsWith())), body);
}

void TestHtmlRenderer::styleSheetApplies()
{
    QTextDocument document;
    document.setHtml(renderContentHtml(
        QStringLiteral("<h1>Head</h1><p>Body <a href=\"https://x.test\">link</a> <span class=\"text-danger\">bad</span></p>"
                       "<p class=\"text-align-center\">mid</p>"),
        optionsWith()));
    QCOMPARE(document.toPlainText(), QStringLiteral("Head\nBody link bad\nmid"));
    QCOMPARE(formatOf(document, QStringLiteral("link")).foreground().color(), colors.primary);
    QCOMPARE(formatOf(document, QStringLiteral("bad")).foreground().color(), QColor(0xDC, 0x35, 0x45));
    QCOMPARE(formatOf(document, QStringLiteral("Body")).foreground().color(), QColor(Qt::black));
    const QTextBlock body = document.find(QStringLiteral("Body")).block();
    QCOMPARE(body.blockFormat().lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
    QCOMPARE(body.blockFormat().lineHeight(), 138.0);
    QCOMPARE(document.find(QStringLiteral("mid")).block().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
             Qt::AlignHCenter);
}

void TestHtmlRenderer::overrideReplacesWholeRule()
{
    const QString html = QStringLiteral("<h1>Head</h1><p>Text</p>");
    QTextDocument document;
    document.setHtml(renderContentHtml(
        html, optionsWith({{QStringLiteral("body"), QStringLiteral("font-size: 20px; color: #112233")},
                           {QStringLiteral("p"), QStringLiteral("margin: 0")}})));
    QCOMPARE(formatOf(document, QStringLiteral("Text")).foreground().color(), QColor(0x11, 0x22, 0x33));
    QCOMPARE(formatOf(document, QStringLiteral("Text")).font().pixelSize(), 20);
    // Sizes in em are written in pixels of the body's size (the toolkit keeps its own sizes for
    // headings, so the sheet says it).
    QVERIFY(renderContentHtml(html, optionsWith({{QStringLiteral("body"), QStringLiteral("font-size: 20px")}}))
                .contains(QLatin1String(".h1, h1 { font-size: 27.5px }")));
    // The base body rule's line height is gone with it.
    QCOMPARE(document.find(QStringLiteral("Text")).block().blockFormat().lineHeightType(),
             int(QTextBlockFormat::SingleHeight));
}

void TestHtmlRenderer::alertBecomesTable()
{
    const QString rendered =
        renderContentHtml(QStringLiteral("<div class=\"alert alert-success\"><p>Done</p><div>inner</div></div><p>after</p>"),
                          optionsWith());
    QTextDocument document;
    document.setHtml(rendered);
    QTextCursor cursor = document.find(QStringLiteral("Done"));
    QTextTable *table = cursor.currentTable();
    QVERIFY(table);
    QCOMPARE(table->rows(), 1);
    QCOMPARE(table->columns(), 1);
    QCOMPARE(table->format().borderBrush().color(), QColor(0xB3, 0xDC, 0xB3));
    QCOMPARE(table->format().background().color(), QColor(0xCC, 0xE8, 0xCC));
    QCOMPARE(table->format().cellPadding(), 16.0);
    QCOMPARE(formatOf(document, QStringLiteral("Done")).foreground().color(), QColor(0x00, 0x53, 0x00));
    QVERIFY(document.find(QStringLiteral("inner")).currentTable() == table);
    QVERIFY(!document.find(QStringLiteral("after")).currentTable());

    // Without a variant: the theme's colours.
    QTextDocument plain;
    plain.setHtml(renderContentHtml(QStringLiteral("<div class=\"alert\">Note</div>"), optionsWith()));
    QTextTable *base = plain.find(QStringLiteral("Note")).currentTable();
    QVERIFY(base);
    QCOMPARE(base->format().background().color(), colors.primaryLight);
    QCOMPARE(base->format().borderBrush().color(), colors.primary);
}

void TestHtmlRenderer::images_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QStringList>("asked");

    const QString remote = QStringLiteral("https://img.test/a.png?x=1&y=2");
    QTest::newRow("kept copy shown") << "<img src=\"https://img.test/a.png?x=1&amp;y=2\" alt=\"a\">" << true
                                     << QStringList{remote};
    QTest::newRow("not yet kept: nothing") << "<img src=\"https://img.test/missing.png\">" << false
                                           << QStringList{QStringLiteral("https://img.test/missing.png")};
    QTest::newRow("plain http asked too") << "<img src=\"http://img.test/b.png\">" << false
                                          << QStringList{QStringLiteral("http://img.test/b.png")};
    QTest::newRow("local file never") << "<img src=\"file:///etc/passwd\">" << false << QStringList{};
    QTest::newRow("data never") << "<img src=\"data:image/png;base64,AAAA\">" << false << QStringList{};
    QTest::newRow("relative never") << "<img src=\"a.png\">" << false << QStringList{};
    QTest::newRow("empty never") << "<img src=\"\">" << false << QStringList{};
}

void TestHtmlRenderer::images()
{
    QFETCH(QString, html);
    QFETCH(bool, kept);
    QFETCH(QStringList, asked);

    const QString local = QStringLiteral("file:///cache/images/abc.png");
    QStringList seen;
    ContentRenderOptions options = optionsWith();
    options.images = [&](const QUrl &url) -> ContentImage {
        seen.append(url.toString());
        if (url.path() == QLatin1String("/a.png"))
            return {local, QSize(10, 10)};
        return {};
    };
    const QString body = bodyOf(renderContentHtml(html, options));
    QCOMPARE(seen, asked);
    QCOMPARE(body.contains(QLatin1String("<img")), kept);
    if (kept)
        QVERIFY2(body.contains(QLatin1String("src=\"") + local + QLatin1Char('"')), qPrintable(body));
    QVERIFY(!body.contains(QLatin1String("file:///etc")));
}

void TestHtmlRenderer::wideImageScaledDown()
{
    ContentRenderOptions options = optionsWith();
    options.maxImageWidth = 200;
    options.images = [](const QUrl &) -> ContentImage { return {QStringLiteral("file:///c/a.png"), QSize(800, 400)}; };
    const QString body =
        bodyOf(renderContentHtml(QStringLiteral("<img src=\"https://i.test/a.png\" width=\"800\" height=\"400\">"), options));
    QCOMPARE(body, QStringLiteral("<img src=\"file:///c/a.png\" width=\"200\" height=\"100\">"));
    options.maxImageWidth = 1000;
    QCOMPARE(bodyOf(renderContentHtml(QStringLiteral("<img src=\"https://i.test/a.png\">"), options)),
             QStringLiteral("<img src=\"file:///c/a.png\">"));
}

void TestHtmlRenderer::openableLinks_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<bool>("openable");

    QTest::newRow("https") << "https://x.test/a" << true;
    QTest::newRow("http") << "HTTP://x.test/a" << true;
    QTest::newRow("mail") << "mailto:help@x.test" << true;
    QTest::newRow("script") << "javascript:alert(1)" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("custom scheme") << "settings:wifi" << false;
    QTest::newRow("relative") << "/faq" << false;
    QTest::newRow("web without host") << "https:///x" << false;
    QTest::newRow("empty mail") << "mailto:" << false;
}

void TestHtmlRenderer::openableLinks()
{
    QFETCH(QString, href);
    QFETCH(bool, openable);
    QCOMPARE(isOpenableContentLink(href), openable);
}

VX_TEST_MAIN(TestHtmlRenderer)
#include "tst_html_renderer.moc"
