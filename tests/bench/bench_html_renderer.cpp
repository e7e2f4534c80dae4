/*
 * Measures the way from an HTML string through renderContentHtml and QTextDocument to a finished
 * layout. The data function supplies one short document and four built by repetition, and
 * QBENCHMARK times the same steps for each. Asking for the document's size belongs to the
 * measurement: it makes Qt finish the layout.
 */
#include "support/test_main.h"

#include "content/html_renderer.h"

#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

using namespace vx;

// Remote HTML rendered and laid out by the toolkit at the view's width, as a view shows it: an
// everyday FAQ answer, and the nesting and lengths whose layout time the renderer bounds.
class HtmlRendererBench : public QObject
{
    Q_OBJECT

private:
    // All openings come before all closings, so the elements nest and do not follow one another.
    // Two times "<div>%1 " gives "<div>0 <div>1 </div></div>".
    static QString repeated(const QString &open, const QString &close, int times)
    {
        QString out;
        for (int i = 0; i < times; ++i)
            out += open.arg(i);
        for (int i = 0; i < times; ++i)
            out += close;
        return out;
    }

private Q_SLOTS:
    void renderAndLayOut_data()
    {
        QTest::addColumn<QString>("html");
        QTest::newRow("FAQ answer")
            << QStringLiteral("<p>Press the round button on the home screen.</p><p><b>Tip:</b> pick a region "
                              "close to you.</p><ul><li>Monthly: three devices</li><li>Yearly: five devices</li></ul>"
                              "<div class=\"alert alert-info\">The first connection can take a few seconds.</div>");
        QTest::newRow("22 nested tables")
            << repeated(QStringLiteral("<table><tr><td>level %1 "), QStringLiteral("</td></tr></table>"), 22);
        QTest::newRow("30 nested boxes")
            << repeated(QStringLiteral("<div class=\"alert alert-info\">level %1 "), QStringLiteral("</div>"), 30);
        // A flat list, so this row tests length and not depth.
        QString list = QStringLiteral("<ul>");
        for (int i = 0; i < 8000; ++i)
            list += QStringLiteral("<li>item %1</li>").arg(i);
        QTest::newRow("8000 list items") << list + QStringLiteral("</ul>");
        QTest::newRow("20000 nested blocks") << repeated(QStringLiteral("<div>%1 "), QStringLiteral("</div>"), 20000);
    }

    void renderAndLayOut()
    {
        QFETCH(QString, html);
        ContentRenderOptions options;
        // The style sheet is built once, outside the timed block.
        options.sheet = contentStyleSheet({QColor(0x10, 0x80, 0x40), QColor(0x08, 0x40, 0x20), QColor(0xE0, 0xF0, 0xE8)});
        // Each iteration starts with an empty document, so nothing laid out earlier is reused;
        // destroying the document is timed as well.
        QBENCHMARK {
            QTextDocument document;
            document.setHtml(renderContentHtml(html, options));
            document.setTextWidth(400);
            QVERIFY(document.documentLayout()->documentSize().height() > 0);
        }
    }
};

VX_TEST_MAIN(HtmlRendererBench)
#include "bench_html_renderer.moc"
