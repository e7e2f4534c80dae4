/*
 * Feeds small HTML fragments to renderContentHtml and judges the result in two ways: as text, by
 * cutting the body out of the returned string, and as rich text, by loading it into a
 * QTextDocument and reading formats, tables, lists and blocks back. The options come from
 * optionsWith, which puts a test's own rules over the themed style sheet; tests about pictures
 * then add a callback that stands for the image cache. Slots ending in _data supply rows, and the
 * slot of the same name runs once for each row. The tests share no changing state, so they can run
 * alone or in any order.
 */
#include "support/rich_text_resources.h"
#include "support/test_main.h"

#include "content/html_renderer.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

using namespace vx;

namespace {

// The three colours differ from each other, so a check against primary or primaryLight cannot pass
// because another of them was used.
const ContentThemeColors colors{QColor(0x10, 0x80, 0x40), QColor(0x08, 0x40, 0x20), QColor(0xE0, 0xF0, 0xE8)};

// The overrides are merged over the themed sheet, so a rule given here wins over the base rule
// with the same selector. The image callback and the maximum image width keep their defaults, and
// a test that needs them sets them on the returned value.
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
    // The opening tag is 6 characters long, so the text starts at start + 6 and its length loses
    // the same 6. For "<body>ab</body>", start is 0 and end is 8, and mid(6, 2) gives "ab". If
    // either tag is missing the result is an empty string.
    return start < 0 || end < 0 ? QString() : rendered.mid(start + 6, end - start - 6);
}

QTextCharFormat formatOf(QTextDocument &document, const QString &text)
{
    const QTextCursor found = document.find(text);
    // Text that is not in the document gives a default format with no properties set, not a
    // failure at this point.
    if (found.isNull())
        return {};
    QTextCursor at(&document);
    // A cursor's charFormat describes the character before its position. At selectionStart that
    // would be the character ahead of the match, so the cursor moves one further to read the first
    // matched character. With "Body link", "link" starts at 5 and position 6 reads the "l".
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

// How deeply tables nest in a frame.
int tableDepth(QTextFrame *frame)
{
    int deepest = 0;
    // Only a table adds a level, but other frames are still searched for tables inside them. For a
    // table in a cell of another table, the inner one counts 0 + 1 and the outer one 1 + 1, so the
    // result is 2. Side by side tables do not add up, because the maximum is taken.
    for (QTextFrame *child : frame->childFrames())
        deepest = std::max(deepest, tableDepth(child) + (qobject_cast<QTextTable *>(child) ? 1 : 0));
    return deepest;
}

int listItems(const QTextDocument &document)
{
    int items = 0;
    // Blocks are walked in document order whatever their nesting, so items of inner lists are
    // counted along with those of outer ones.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        items += block.textList() ? 1 : 0;
    return items;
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
    void hostileFragmentsLoadNothing_data();
    void hostileFragmentsLoadNothing();
    void deepOrLongContentIsBounded_data();
    void deepOrLongContentIsBounded();
};

void TestHtmlRenderer::bodyMarkup_data()
{
    // The body column is compared exactly, so a row also fixes the quoting, the order of the
    // attributes and the closing tags the renderer adds.
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("body");

    QTest::newRow("kept as written") << "<p class=\"a\">Hi <b>there</b></p>" << "<p class=\"a\">Hi <b>there</b></p>";
    // The hidden div holds another div, whose closing tag comes first. Skipping has to count the
    // nesting: if it stopped at that first closing tag, the image behind it would be written.
    QTest::newRow("hidden element and its content dropped")
        << "<div class=\"x d-none\"><div>gone</div><img src=\"https://x.test/a.png\"></div><p>kept</p>"
        << "<p>kept</p>";
    // These elements lose their content as well as their tags, so neither the script text nor the
    // "f" inside the frame shows up between "a" and "b".
    QTest::newRow("scripts, styles and frames dropped")
        << "a<script>alert(1)</script><style>p{color:red}</style><iframe src=\"https://x.test\">f</iframe>b"
        << "ab";
    QTest::newRow("document wrapper unwrapped")
        << "<!DOCTYPE html><html><head><title>T</title></head><body><p>x</p></body></html>" << "<p>x</p>";
    // The style's only declaration fetches a file, so nothing of it remains and the whole
    // attribute is left out, not written empty. The class beside it is untouched.
    QTest::newRow("handlers and fetching style dropped")
        << "<p onclick=\"go()\" style=\"background-image:url(file:///etc/x)\" background=\"a.png\" class=\"c\">t</p>"
        << "<p class=\"c\">t</p>";
    QTest::newRow("plain style kept") << "<span style=\"color:red\">r</span>" << "<span style=\"color:red\">r</span>";
    QTest::newRow("stray closing tag ignored") << "a</div>b" << "ab";
    QTest::newRow("unclosed element closed") << "<ul><li>one" << "<ul><li>one</li></ul>";
    // Closing b also closes the i opened inside it, and the i is not opened again afterwards, so
    // "y" stands outside both.
    QTest::newRow("overlapping tags closed in order") << "<b><i>x</b>y" << "<b><i>x</i></b>y";
    // The script tag inside the comment must not count as an element. If it did, its skipped
    // content would take the "b" with it.
    QTest::newRow("comment dropped") << "a<!-- <script> -->b" << "ab";
    // The address is written whatever its scheme. Whether a link may be opened is a separate
    // question, answered by isOpenableContentLink, which refuses this scheme.
    QTest::newRow("links kept") << "<a href=\"javascript:x()\">j</a>" << "<a href=\"javascript:x()\">j</a>";
    // The value is decoded once and escaped once, so it comes out as it went in. Escaping without
    // decoding first would turn &amp; into &amp;amp;. The target attribute is not carried over.
    QTest::newRow("link values decoded and written escaped")
        << "<a href=\"https://x.test/?a=1&amp;b=&quot;2&quot;\" target=\"_blank\">l</a>"
        << "<a href=\"https://x.test/?a=1&amp;b=&quot;2&quot;\">l</a>";
    QTest::newRow("unknown element left out, its text kept") << "<custom data-x=\"1\">t</custom>" << "t";
    QTest::newRow("sections written as blocks") << "<section><p>a</p></section>" << "<div><p>a</p></div>";
    // A tag needs a letter after the less-than sign. Here a space and a digit follow, so both
    // signs are written as escaped text.
    QTest::newRow("a less-than that opens no tag is text") << "a < b <3" << "a &lt; b &lt;3";
    // With no closing bracket the tag never becomes an element. Its less-than sign is escaped,
    // which keeps the toolkit from completing the image by itself.
    QTest::newRow("an unfinished tag is text")
        << "Start <img src=\"http://127.0.0.1:9/x.png\"" << "Start &lt;img src=\"http://127.0.0.1:9/x.png\"";
    // &#97; is the letter "a", so the name reads "background" once decoded. The attribute is
    // written under neither spelling.
    QTest::newRow("entity in an attribute name") << "<p b&#97;ckground=\"file:///etc/x\">t</p>" << "<p>t</p>";
    // &#117; is the letter "u". The style has to be decoded before it is searched for url(, or
    // this one would pass as harmless text.
    QTest::newRow("entity-encoded url in a style") << "<p style=\"background-image:&#117;rl(file:///etc/x)\">t</p>"
                                                   << "<p>t</p>";
    // In CSS, \72 is the letter "r", and the "l" after it is not a hexadecimal digit, so the
    // escape ends there and the word is "url". Only that declaration is dropped; the colour in
    // front of it stays.
    QTest::newRow("CSS escape in a style") << "<p style=\"color:red; background: u\\72l(http://x.test/a)\">t</p>"
                                           << "<p style=\"color:red\">t</p>";
    // The open quote does not swallow the rest of the style: the font declaration is dropped and
    // the colour after the semicolon is kept.
    QTest::newRow("a quote left open in a style") << "<p style=\"font-family: 'a; color: red\">t</p>"
                                                 << "<p style=\"color:red\">t</p>";
    // The head's content is dropped, and without a closing tag that would run to the end of the
    // input. The opening body tag ends it, so only the title is lost.
    QTest::newRow("the body ends an unclosed head") << "<head><title>T</title><body><p>x</p>" << "<p>x</p>";
    // The second li closes the first, and the closing ul closes the second, so the items end up as
    // siblings and not nested.
    QTest::newRow("list items end each other") << "<ul><li>a<li>b</ul>" << "<ul><li>a</li><li>b</li></ul>";
    QTest::newRow("tables kept with their checked attributes")
        << "<table border=\"1\" background=\"a.png\"><tr><td colspan=\"2\" width=\"50%\">c</td></tr></table>"
        << "<table border=\"1\"><tr><td colspan=\"2\" width=\"50%\">c</td></tr></table>";
    // The cell's tag is left out, but a space takes its place so that the "x" and the "c" do not
    // run together into one word.
    QTest::newRow("a cell outside a table is its text") << "x<td>c</td>" << "x c";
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
    // Block elements become lines of the plain text. The link and the span are inline, so they
    // stay on the paragraph's line.
    QCOMPARE(document.toPlainText(), QStringLiteral("Head\nBody link bad\nmid"));
    QCOMPARE(formatOf(document, QStringLiteral("link")).foreground().color(), colors.primary);
    QCOMPARE(formatOf(document, QStringLiteral("bad")).foreground().color(), QColor(0xDC, 0x35, 0x45));
    // A format without a foreground reads as a default brush, whose colour is black, so this also
    // holds for text that no rule has coloured.
    QCOMPARE(formatOf(document, QStringLiteral("Body")).foreground().color(), QColor(Qt::black));
    const QTextBlock body = document.find(QStringLiteral("Body")).block();
    QCOMPARE(body.blockFormat().lineHeightType(), int(QTextBlockFormat::ProportionalHeight));
    // With the proportional type checked above, the height is a percentage: 138 means 1.38 times
    // the normal line.
    QCOMPARE(body.blockFormat().lineHeight(), 138.0);
    // The alignment value can carry vertical flags too, so the mask leaves only the horizontal
    // part for the comparison.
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
    // The p rule given above sets only a margin, so the paragraph gets its colour by inheritance
    // from body. The size checked next comes the same way.
    QCOMPARE(formatOf(document, QStringLiteral("Text")).foreground().color(), QColor(0x11, 0x22, 0x33));
    // A font sized in pixels has no point size, so pixelSize is the value to read here.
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
    // currentTable gives null when the cursor is outside a table, so this check must come before
    // the format is read through the pointer.
    QTextTable *table = cursor.currentTable();
    QVERIFY(table);
    QCOMPARE(table->rows(), 1);
    QCOMPARE(table->columns(), 1);
    QCOMPARE(table->format().borderBrush().color(), QColor(0xB3, 0xDC, 0xB3));
    QCOMPARE(table->format().background().color(), QColor(0xCC, 0xE8, 0xCC));
    QCOMPARE(table->format().cellPadding(), 16.0);
    QCOMPARE(formatOf(document, QStringLiteral("Done")).foreground().color(), QColor(0x00, 0x53, 0x00));
    // Comparing the pointers shows that the inner div neither opened a table of its own nor ended
    // the box early. The closing tag that ends the box is the second one, which the next check
    // confirms with the text behind it.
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
    // The asked column lists the addresses the image callback must receive, in order; kept says
    // whether an img element is written at all.
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QStringList>("asked");

    // This is the decoded address. The markup of the first row writes its ampersand as &amp;, so
    // the row shows that the callback gets the real query and not the escaped text.
    const QString remote = QStringLiteral("https://img.test/a.png?x=1&y=2");
    QTest::newRow("kept copy shown") << "<img src=\"https://img.test/a.png?x=1&amp;y=2\" alt=\"a\">" << true
                                     << QStringList{remote};
    // The callback is asked, but its empty answer means there is no local copy. The element is
    // then left out, because writing the remote address would let the toolkit ask for it.
    QTest::newRow("not yet kept: nothing") << "<img src=\"https://img.test/missing.png\">" << false
                                           << QStringList{QStringLiteral("https://img.test/missing.png")};
    QTest::newRow("plain http asked too") << "<img src=\"http://img.test/b.png\">" << false
                                          << QStringList{QStringLiteral("http://img.test/b.png")};
    // This row and the three after it expect an empty list: an address that is not a full web
    // address is refused before the callback is reached.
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
    // The callback holds references to local and seen. Both are declared before options and so
    // outlive it.
    options.images = [&](const QUrl &url) -> ContentImage {
        seen.append(url.toString());
        // path leaves out the query, so "/a.png" matches even though the address in the row goes
        // on with "?x=1&y=2".
        if (url.path() == QLatin1String("/a.png"))
            return {local, QSize(10, 10)};
        return {};
    };
    const QString body = bodyOf(renderContentHtml(html, options));
    QCOMPARE(seen, asked);
    QCOMPARE(body.contains(QLatin1String("<img")), kept);
    if (kept)
        QVERIFY2(body.contains(QLatin1String("src=\"") + local + QLatin1Char('"')), qPrintable(body));
    // This holds for all rows. The local copy also has a file address, so the check looks for the
    // directory from the markup and not for the scheme alone.
    QVERIFY(!body.contains(QLatin1String("file:///etc")));
}

void TestHtmlRenderer::wideImageScaledDown()
{
    ContentRenderOptions options = optionsWith();
    options.maxImageWidth = 200;
    options.images = [](const QUrl &) -> ContentImage { return {QStringLiteral("file:///c/a.png"), QSize(800, 400)}; };
    const QString body =
        bodyOf(renderContentHtml(QStringLiteral("<img src=\"https://i.test/a.png\" width=\"800\" height=\"400\">"), options));
    // The local file is 800 by 400 and the limit is 200, a quarter of the width, so the height
    // becomes 100. The limit wins over the sizes written in the markup.
    QCOMPARE(body, QStringLiteral("<img src=\"file:///c/a.png\" width=\"200\" height=\"100\">"));
    // At 800 the picture is within this limit and the markup gives no size, so none is written and
    // the picture keeps its own.
    options.maxImageWidth = 1000;
    QCOMPARE(bodyOf(renderContentHtml(QStringLiteral("<img src=\"https://i.test/a.png\">"), options)),
             QStringLiteral("<img src=\"file:///c/a.png\">"));
}

void TestHtmlRenderer::openableLinks_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<bool>("openable");

    QTest::newRow("https") << "https://x.test/a" << true;
    // Schemes are compared without regard to case.
    QTest::newRow("http") << "HTTP://x.test/a" << true;
    QTest::newRow("mail") << "mailto:help@x.test" << true;
    QTest::newRow("script") << "javascript:alert(1)" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("custom scheme") << "settings:wifi" << false;
    QTest::newRow("relative") << "/faq" << false;
    // Three slashes leave the host empty, and a web address needs one.
    QTest::newRow("web without host") << "https:///x" << false;
    // The scheme alone is not enough: a mail link must name a recipient.
    QTest::newRow("empty mail") << "mailto:" << false;
}

void TestHtmlRenderer::openableLinks()
{
    QFETCH(QString, href);
    QFETCH(bool, openable);
    QCOMPARE(isOpenableContentLink(href), openable);
}

// Remote HTML that tried to make the rich text load something by itself: through the renderer
// into the toolkit's rich text, nothing is asked for and the text is still shown.
void TestHtmlRenderer::hostileFragmentsLoadNothing_data()
{
    // The text column is only looked for within the plain text, not compared with all of it. The
    // first row needs this, since its unfinished tag stays visible after "Start".
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("text");

    // Decoded from a plain-text category: an image tag that never closes.
    QTest::newRow("unclosed image") << "Start <img src=\"http://127.0.0.1:9/x.png\"" << "Start";
    QTest::newRow("entity-encoded url") << "<p style=\"background-image: &#117;rl(http://127.0.0.1:9/a.png)\">Styled</p>"
                                        << "Styled";
    QTest::newRow("CSS-escaped url") << "<p style=\"background-image: u\\72l(http://127.0.0.1:9/b.png)\">Escaped</p>"
                                     << "Escaped";
    QTest::newRow("entity in attribute name")
        << "<table b&#97;ckground=\"file:///etc/hostname\"><tr><td>Cell</td></tr></table>" << "Cell";
    // The body tag is unwrapped, so its attributes have no element to go to, whatever their names
    // decode to.
    QTest::newRow("entity in body attribute name")
        << "<body b&#97;ckground=\"http://127.0.0.1:9/g.png\"><p>Page</p></body>" << "Page";
    QTest::newRow("encoded parentheses") << "<p style=\"background:url&#40;http://127.0.0.1:9/f.png&#41;\">Parens</p>"
                                         << "Parens";
    // Once the empty comment is taken out, the two halves join into url(. The search for it must
    // therefore see the value without its comments.
    QTest::newRow("comment inside url") << "<p style=\"background-image:u/**/rl(http://127.0.0.1:9/h.png)\">Comment</p>"
                                        << "Comment";
    // The brackets inside the quoted title belong to the value. A scan that stopped at the first
    // closing bracket would end the tag too early.
    QTest::newRow("image in a quoted tag")
        << "<p title=\"<img src='http://127.0.0.1:9/q.png'>\">Quoted</p>" << "Quoted";
    // The forms that held before.
    QTest::newRow("local image") << "<img src=\"file:///etc/hostname\">After" << "After";
    QTest::newRow("data image") << "<img src=\"data:image/png;base64,AAAA\">Data" << "Data";
    QTest::newRow("remote image without its copy") << "<img src=\"http://127.0.0.1:9/e.png\">Remote" << "Remote";
    QTest::newRow("url in a style") << "<p style=\"background-image:url(http://127.0.0.1:9/c.png)\">Plain</p>"
                                    << "Plain";
    QTest::newRow("background attribute") << "<table background=\"http://127.0.0.1:9/d.png\"><tr><td>Bg</td></tr></table>"
                                          << "Bg";
    QTest::newRow("style sheet link") << "<link rel=\"stylesheet\" href=\"http://127.0.0.1:9/s.css\">Linked"
                                      << "Linked";
    QTest::newRow("imported style sheet") << "<style>@import url(http://127.0.0.1:9/i.css);</style>Imported"
                                          << "Imported";
    QTest::newRow("list picture") << "<ul style=\"list-style-image:url(http://127.0.0.1:9/l.png)\"><li>Item</li></ul>"
                                  << "Item";
}

void TestHtmlRenderer::hostileFragmentsLoadNothing()
{
    QFETCH(QString, html);
    QFETCH(QString, text);

    const QString rendered = renderContentHtml(html, optionsWith());
    // The rendered string is examined, not the input: the input names an address in nearly every
    // case, and what counts is what the toolkit asks for when given the result.
    const QList<QUrl> requested = test::resourcesAskedFor(rendered);
    // value(0) gives an empty address when the list is empty, so the message can be built even
    // when the check passes; at(0) needs an element.
    QVERIFY2(requested.isEmpty(), qPrintable(requested.value(0).toString()));
    QTextDocument document;
    document.setHtml(rendered);
    QVERIFY2(document.toPlainText().contains(text), qPrintable(document.toPlainText()));
}

// Nesting and length that would hold the window's thread in the toolkit's layout: written to a
// bounded tree, every word still there.
void TestHtmlRenderer::deepOrLongContentIsBounded_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("texts");

    QString tables;
    QString boxes;
    QStringList levels;
    for (int i = 0; i < 30; ++i) {
        // Nothing is closed in this loop, so each table opens inside the cell before it. The
        // second loop adds all the closing tags, which makes one nest 30 deep and not 30 tables in
        // a row.
        tables += QStringLiteral("<table><tr><td>level%1 ").arg(i);
        boxes += QStringLiteral("<div class=\"alert alert-info\">level%1 ").arg(i);
        levels.append(QStringLiteral("level%1").arg(i));
    }
    for (int i = 0; i < 30; ++i) {
        tables += QStringLiteral("</td></tr></table>");
        boxes += QStringLiteral("</div>");
    }
    QTest::newRow("30 nested tables") << tables << levels;
    QTest::newRow("30 nested boxes") << boxes << levels;
    // remove changes its string in place, so it works on a copy. It takes out every occurrence,
    // which leaves the 30 opening tags and their words.
    QTest::newRow("30 nested tables, never closed") << QString(tables).remove(QStringLiteral("</td></tr></table>"))
                                                    << levels;

    QString list = QStringLiteral("<ul>");
    QString looseItems;
    QString paragraphs;
    QStringList items;
    for (int i = 0; i < 8000; ++i) {
        list += QStringLiteral("<li>item%1</li>").arg(i);
        // These items have neither a surrounding list nor closing tags, so each new li has to end
        // the one before it. If they nested, the tree would be 8000 deep.
        looseItems += QStringLiteral("<li>item%1").arg(i);
        paragraphs += QStringLiteral("<p>item%1</p>").arg(i);
        // Only a sample is looked up, to keep the run short: 0, 997, 1994 and so on up to 7976,
        // plus the last item, 7999, which shows that the end was not cut off.
        if (i % 997 == 0 || i == 7999)
            items.append(QStringLiteral("item%1 ").arg(i).trimmed());
    }
    QTest::newRow("8000 list items") << list + QStringLiteral("</ul>") << items;
    QTest::newRow("8000 list items, never closed") << looseItems << items;
    QTest::newRow("8000 paragraphs") << paragraphs << items;

    QString divs;
    // Neither the div nor the span is closed, so every round goes two levels deeper, 40000 in all.
    for (int i = 0; i < 20000; ++i)
        divs += QStringLiteral("<div><span>d%1 ").arg(i);
    // Checking the first and the last word shows that text is kept at both ends of the nest.
    QTest::newRow("20000 nested blocks") << divs << QStringList{QStringLiteral("d0 "), QStringLiteral("d19999")};
}

void TestHtmlRenderer::deepOrLongContentIsBounded()
{
    QFETCH(QString, html);
    QFETCH(QStringList, texts);

    QTextDocument document;
    document.setHtml(renderContentHtml(html, optionsWith()));
    // Alert boxes are written as tables, so the row with nested boxes is held to the same limit as
    // the one with nested tables.
    QVERIFY2(tableDepth(document.rootFrame()) <= kContentMaxTableDepth,
             qPrintable(QString::number(tableDepth(document.rootFrame()))));
    QVERIFY2(listItems(document) <= kContentMaxListItems, qPrintable(QString::number(listItems(document))));
    // The extra one is for the block a QTextDocument has even when it is empty.
    QVERIFY2(document.blockCount() <= kContentMaxElements + 1, qPrintable(QString::number(document.blockCount())));
    const QString plain = document.toPlainText();
    for (const QString &text : texts)
        QVERIFY2(plain.contains(text), qPrintable(text));
    // Bounded, it lays out.
    document.setTextWidth(400);
    // Asking for the size makes the toolkit finish the layout at the width set above, so a tree
    // too deep or too long for it would show here.
    QVERIFY(document.documentLayout()->documentSize().height() > 0);
}

// The class is declared in a source file, so the moc output is included after it; without it the
// Q_OBJECT members would have no definitions.
VX_TEST_MAIN(TestHtmlRenderer)
#include "tst_html_renderer.moc"
