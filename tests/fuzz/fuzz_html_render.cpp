// The HTML renderer: remote markup made into the toolkit's rich text.
#include "harness.h"

#include "content/html_parser.h"
#include "content/html_renderer.h"

#include <QSet>

using namespace vx;

namespace {

// Renders the input as remote HTML with a fixed style sheet, a width limit and a picture callback
// that answers with one local address, then tokenizes the result and judges it. The token walk
// keeps a stack of open element names beside its counters, so tag order, element names, attributes
// and picture sources are checked in one pass. What was left open and how deep or large the output
// grew can only be told once the walk has ended.
const QString kLocalPicture = QStringLiteral("file:///cache/images/kept.png");

const QSet<QString> &writtenTags()
{
    // The lambda fills the set on the first call; later inputs reuse it.
    static const QSet<QString> tags = [] {
        QSet<QString> out;
        for (const char *tag : {"html", "head", "style", "body", "a", "abbr", "address", "b", "big", "blockquote", "br",
                                "center", "cite", "code", "dd", "del", "dfn", "div", "dl", "dt", "em", "font", "h1",
                                "h2", "h3", "h4", "h5", "h6", "hr", "i", "img", "ins", "kbd", "li", "nobr", "ol", "p",
                                "pre", "q", "s", "samp", "small", "span", "strike", "strong", "sub", "sup", "table",
                                "tbody", "td", "tfoot", "th", "thead", "tr", "tt", "u", "ul", "var"})
            out.insert(QString::fromLatin1(tag));
        return out;
    }();
    return tags;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString html = fuzz::textOf(data, size);
    ContentRenderOptions options;
    options.sheet = contentStyleSheet({QColor(0x10, 0x80, 0x40), QColor(0x08, 0x40, 0x20), QColor(0xE0, 0xF0, 0xE8)});
    options.maxImageWidth = 300;
    // The scheme is checked here because the rendered output carries only the local address, not
    // the remote one. The returned size of 600 by 200 is twice the permitted width of 300, so the
    // renderer also meets pictures over its limit.
    options.images = [](const QUrl &remote) -> ContentImage {
        if (remote.scheme() != QLatin1String("http") && remote.scheme() != QLatin1String("https"))
            fuzz::fail(QStringLiteral("a picture other than a web address was asked for: ") + remote.toString());
        return {kLocalPicture, QSize(600, 200)};
    };
    const QString rendered = renderContentHtml(html, options);

    // Read back as a browser would: only the written elements, nothing that loads, bounded.
    int depth = 0;
    int deepest = 0;
    int elements = 0;
    QStringList open;
    HtmlTokenizer tokens(rendered);
    for (HtmlToken token; tokens.next(token);) {
        if (token.kind == HtmlToken::Kind::Text) {
            // Raw text is accepted only inside style; from any other element it would mean content
            // that a browser does not read as ordinary markup.
            if (token.raw && token.name != QLatin1String("style"))
                fuzz::fail(QStringLiteral("raw text of ") + token.name);
            continue;
        }
        if (!writtenTags().contains(token.name))
            fuzz::fail(QStringLiteral("an element that is not written: ") + token.name);
        if (token.kind == HtmlToken::Kind::EndTag) {
            // The emptiness test must come first, as takeLast() needs an element. It also removes
            // the name: for "<b><i></b>" it takes "i", which differs from "b", and the order is
            // reported.
            if (open.isEmpty() || open.takeLast() != token.name)
                fuzz::fail(QStringLiteral("an end tag out of order: ") + token.name);
            --depth;
            continue;
        }
        ++elements;
        for (const HtmlAttribute &attribute : token.attributes) {
            // Lower case lets "URL(" match as well. A backslash in a style is refused because CSS
            // escapes can spell url without its plain letters.
            const QString value = attribute.value.toLower();
            const bool style = attribute.name == QLatin1String("style");
            if ((style && (value.contains(QLatin1String("url(")) || value.contains(QLatin1Char('\\'))))
                || attribute.name.startsWith(QLatin1String("on")) || attribute.name == QLatin1String("background")
                || attribute.name == QLatin1String("srcset"))
                fuzz::fail(QStringLiteral("an attribute that could load: ") + attribute.name + QLatin1Char('=') + attribute.value);
            if (attribute.name == QLatin1String("src") && attribute.value != kLocalPicture)
                fuzz::fail(QStringLiteral("a picture not from the store: ") + attribute.value);
        }
        // These elements have no end tag, so putting them on the stack would leave them open for
        // good. They are already counted and their attributes checked by this point.
        if (token.name == QLatin1String("br") || token.name == QLatin1String("hr") || token.name == QLatin1String("img"))
            continue;
        open.append(token.name);
        deepest = std::max(deepest, ++depth);
    }
    if (!open.isEmpty())
        fuzz::fail(QStringLiteral("elements left open: ") + open.join(QLatin1Char(' ')));
    // The document's own html, head, style and body; a box is three levels.
    if (deepest > 4 + kContentMaxDepth + 2 * kContentMaxTableDepth)
        fuzz::fail(QStringLiteral("nested %1 deep").arg(deepest));
    if (elements > 4 + 3 * kContentMaxElements)
        fuzz::fail(QStringLiteral("%1 elements").arg(elements));
    return 0;
}
