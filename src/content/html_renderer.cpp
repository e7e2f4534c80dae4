/*
 * Turns content HTML into a document for the toolkit's rich text, written anew from a parsed tree
 * instead of edited in place. renderContentHtml settles the base font size, collects the selectors
 * that hide elements and writes the style sheet; ContentTreeBuilder then reads the tokens into
 * ContentNodes, where elements, attributes and pictures are admitted or left out, and writeNode
 * puts the tree out as escaped markup. The same style rules serve the hidden selectors, the
 * written sheet and the alert boxes, so overrides are merged in with mergeStyleRules before
 * rendering.
 */
#include "content/html_renderer.h"

#include "content/html_parser.h"

#include "core/latin1.h"
#include "core/web_address.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <optional>
#include <vector>

namespace vx {

namespace {

using Declaration = std::pair<QString, QString>;

// With transparency the form is #AARRGGBB, alpha first, which is Qt's order and not that of CSS.
QString cssColor(const QColor &color)
{
    return color.alpha() == 255 ? color.name(QColor::HexRgb) : color.name(QColor::HexArgb);
}

// Splits a declaration list into pairs in source order, names in lower case. Repeated names stay,
// so a caller that goes through them in order ends up with the last. Parts without a name, a colon
// or a value are skipped. Only the first colon separates, so a value may hold more of them, but a
// semicolon ends the part even within quotes.
QList<Declaration> parseDeclarations(const QString &text)
{
    QList<Declaration> out;
    for (const QString &part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype colon = part.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QString name = part.left(colon).trimmed().toLower();
        const QString value = part.mid(colon + 1).trimmed();
        if (!name.isEmpty() && !value.isEmpty())
            out.append({name, value});
    }
    return out;
}

std::optional<qreal> emValue(const QString &value)
{
    if (!value.endsWith(QLatin1String("em")) || value.endsWith(QLatin1String("rem")))
        return std::nullopt;
    bool ok = false;
    const qreal number = value.chopped(2).trimmed().toDouble(&ok);
    return ok ? std::optional<qreal>(number) : std::nullopt;
}

QString pxText(qreal px)
{
    return QString::number(px, 'g', 6) + latin1("px");
}

// One rule's declarations in the form the toolkit's style sheets read.
QString toolkitDeclarations(const QList<Declaration> &declarations, qreal basePx)
{
    // The result may be empty, as for a rule with only "display: none"; the caller then leaves the
    // whole rule out.
    QStringList out;
    for (const auto &[name, value] : declarations) {
        // display takes effect while the tree is built, through hiddenSelectors, so the toolkit
        // does not get it.
        if (name == QLatin1String("display") || value.contains(latin1("url("), Qt::CaseInsensitive))
            continue;
        QString written = value;
        // With a base of 16 px, "1.375em" is written as "22px".
        if (const auto em = emValue(value))
            written = pxText(*em * basePx);
        if (name == QLatin1String("line-height")) {
            bool ok = false;
            const qreal factor = value.toDouble(&ok);
            if (ok)
                written = QString::number(factor * 100, 'g', 6) + QLatin1Char('%');
        }
        if (name == QLatin1String("padding-inline-start")) {
            // Lists indent in steps; one step.
            out.append(latin1("-qt-list-indent: 1"));
            continue;
        }
        out.append(name + latin1(": ") + written);
    }
    return out.join(latin1("; "));
}

// Compares the selector as written, so "h1" does not find the rule ".h1, h1". The first match
// counts. The pointer goes into sheet and holds as long as the sheet is not changed.
const StyleRule *findRule(const StyleRules &sheet, const QString &selector)
{
    for (const StyleRule &rule : sheet)
        if (rule.selector == selector)
            return &rule;
    return nullptr;
}

// What the sheet hides, looked up by ContentTreeBuilder when it opens an element. Tags are in
// lower case, as the tokenizer gives them; classes keep their case.
struct HiddenSelectors
{
    QSet<QString> classes;
    QSet<QString> tags;
};

// Collects only selectors that are a lone class or a lone tag: of ".d-none, p.small" the first is
// taken and the second ignored. The builder tests an element by its own name and classes and does
// not know combinations or ancestors.
HiddenSelectors hiddenSelectors(const StyleRules &sheet)
{
    HiddenSelectors hidden;
    for (const StyleRule &rule : sheet) {
        bool none = false;
        // The last display of the rule decides. Rules are looked at one by one, so a later rule
        // with another display does not show the element again.
        for (const auto &[name, value] : parseDeclarations(rule.declarations))
            if (name == QLatin1String("display"))
                none = value.trimmed().compare(QLatin1String("none"), Qt::CaseInsensitive) == 0;
        if (!none)
            continue;
        static const QRegularExpression simpleClass(latin1("^\\.([A-Za-z0-9_-]+)$"));
        static const QRegularExpression simpleTag(latin1("^([A-Za-z][A-Za-z0-9]*)$"));
        for (const QString &selector : rule.selector.split(QLatin1Char(','))) {
            const QString trimmed = selector.trimmed();
            if (const auto m = simpleClass.match(trimmed); m.hasMatch())
                hidden.classes.insert(m.captured(1));
            else if (const auto t = simpleTag.match(trimmed); t.hasMatch())
                hidden.tags.insert(t.captured(1).toLower());
        }
    }
    return hidden;
}

// Goes over the source character by character, so the "&" of a reference it has just written is
// not escaped again. Quotes stay as they are; attribute values need escapeAttribute.
QString escapeText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += latin1("&amp;");
        else if (c == QLatin1Char('<'))
            out += latin1("&lt;");
        else if (c == QLatin1Char('>'))
            out += latin1("&gt;");
        else
            out += c;
    }
    return out;
}

QString escapeAttribute(const QString &value)
{
    // The quotes are replaced last; escaping the text after that would turn "&quot;" into
    // "&amp;quot;".
    return escapeText(value).replace(QLatin1Char('"'), latin1("&quot;"));
}

// Text as the toolkit reads it: markup characters escaped; a named reference the tokenizer does
// not know is left for the toolkit, which knows more of them (it can only name a character).
QString writeText(const QString &text)
{
    if (!text.contains(QLatin1Char('&')))
        return escapeText(text);
    static const QRegularExpression unknownEntity(latin1("&([A-Za-z][A-Za-z0-9]{1,31});"));
    QString out;
    qsizetype last = 0;
    for (auto it = unknownEntity.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // A known name that is still here after decoding was spelled out by the source: "&amp;lt;"
        // arrives as "&lt;". last stays where it is, so the name is escaped with the next stretch
        // and shows as those characters.
        if (isKnownHtmlEntity(m.captured(1)))
            continue;
        out += escapeText(text.mid(last, m.capturedStart() - last)) + m.captured(0);
        last = m.capturedEnd();
    }
    return out + escapeText(text.mid(last));
}

// The pattern has to carry its own "^" and "$"; match() alone is content with a hit anywhere in
// the value.
bool matchesWhole(const QString &value, const QRegularExpression &pattern)
{
    return pattern.match(value).hasMatch();
}

// CSS properties an element's own style may set: none of them takes a picture or another
// resource.
bool isAllowedStyleProperty(const QString &name)
{
    // Shorthands such as background are listed although CSS lets them hold a picture;
    // isSafeStyleValue refuses the url() that this takes.
    static const QSet<QString> allowed = {
        latin1("color"), latin1("background-color"), latin1("background"), latin1("font"), latin1("font-family"),
        latin1("font-size"), latin1("font-style"), latin1("font-weight"), latin1("font-variant"), latin1("text-align"),
        latin1("text-decoration"), latin1("text-indent"), latin1("text-transform"), latin1("vertical-align"),
        latin1("white-space"), latin1("line-height"), latin1("letter-spacing"), latin1("word-spacing"),
        latin1("margin"), latin1("margin-top"), latin1("margin-right"), latin1("margin-bottom"), latin1("margin-left"),
        latin1("padding"), latin1("padding-top"), latin1("padding-right"), latin1("padding-bottom"),
        latin1("padding-left"), latin1("border"), latin1("border-width"), latin1("border-style"),
        latin1("border-color"), latin1("border-top"), latin1("border-right"), latin1("border-bottom"),
        latin1("border-left"), latin1("border-collapse"), latin1("width"), latin1("height"),
        latin1("list-style-type"), latin1("direction")};
    return allowed.contains(name);
}

// A value of plain words, numbers, colours and quoted names. No escapes ("\"), comments, URLs
// or other functions than the colour ones, so nothing in it can name a resource.
bool isSafeStyleValue(const QString &value)
{
    // Finds the word before a "(" that ends the text. It is given the value up to that bracket:
    // for "1px solid rgb(" it captures "rgb". A bare bracket captures an empty name, which is
    // refused below.
    static const QRegularExpression function(latin1("([A-Za-z-]*)\\s*\\($"));
    int open = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('#') || c == QLatin1Char('.')
            || c == QLatin1Char(',') || c == QLatin1Char('%') || c == QLatin1Char('+') || c == QLatin1Char('-')
            || c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('!'))
            continue;
        if (c == QLatin1Char('(')) {
            const QString name = function.match(value.left(i + 1)).captured(1).toLower();
            // Brackets do not nest, so open is 0 or 1. "rgb(1,2,3)" passes; "url(x)" and
            // "calc(1px)" do not.
            if (open > 0
                || (name != QLatin1String("rgb") && name != QLatin1String("rgba") && name != QLatin1String("hsl")
                    && name != QLatin1String("hsla")))
                return false;
            ++open;
            continue;
        }
        if (c == QLatin1Char(')') && open > 0) {
            --open;
            continue;
        }
        // Whatever is not named above ends here, such as "/", ":", a backslash or a tab. A font
        // shorthand like "12px/1.5 Arial" is refused for its slash.
        return false;
    }
    // A quote left open would run on into the declarations after it.
    return open == 0 && value.count(QLatin1Char('"')) % 2 == 0 && value.count(QLatin1Char('\'')) % 2 == 0;
}

// An element's own style with only the declarations above; empty when none is left.
QString safeStyle(const QString &css)
{
    // The split also cuts at a semicolon inside quotes, and then neither half is kept: of a
    // font-family "a;b" the first has an odd number of quotes and the second no colon.
    QStringList kept;
    for (const QString &part : css.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype colon = part.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QString name = part.left(colon).trimmed().toLower();
        const QString value = part.mid(colon + 1).trimmed();
        if (value.isEmpty() || !isAllowedStyleProperty(name) || !isSafeStyleValue(value))
            continue;
        // A refused declaration takes only itself away: "color: red; position: fixed; margin: 0"
        // leaves "color:red;margin:0".
        kept.append(name + QLatin1Char(':') + value);
    }
    return kept.join(QLatin1Char(';'));
}

// An attribute of an element as it may be written, its value checked; nothing when it may not.
std::optional<QString> checkedAttribute(const QString &element, const QString &name, const QString &value)
{
    static const QRegularExpression classes(latin1("^[A-Za-z0-9_ -]*$"));
    static const QRegularExpression length(latin1("^[0-9]{1,5}%?$"));
    static const QRegularExpression small(latin1("^[0-9]{1,3}$"));
    static const QRegularExpression color(latin1("^(#[0-9A-Fa-f]{3,8}|[A-Za-z]{1,24})$"));
    static const QRegularExpression anchor(latin1("^[A-Za-z0-9_.:-]{1,64}$"));
    static const QRegularExpression fontFace(latin1("^[A-Za-z0-9 ,'-]{1,64}$"));
    static const QRegularExpression fontSize(latin1("^[+-]?[1-7]$"));
    static const QRegularExpression listStart(latin1("^-?[0-9]{1,6}$"));
    // For values whose case and outer spaces carry no meaning. Where case matters, as in the type
    // of an ol, value itself is tested and returned.
    const QString lower = value.trimmed().toLower();
    const bool cell = element == QLatin1String("td") || element == QLatin1String("th");
    const bool table = element == QLatin1String("table");

    // The attributes shared by several elements are tested first. The blocks for font, ol, ul and
    // a further down can end in nothing, so a new shared attribute has to come before them.
    if (name == QLatin1String("class"))
        return matchesWhole(value, classes) ? std::optional(value.simplified()) : std::nullopt;
    if (name == QLatin1String("style")) {
        const QString style = safeStyle(value);
        return style.isEmpty() ? std::nullopt : std::optional(style);
    }
    if (name == QLatin1String("align")) {
        if (lower == QLatin1String("left") || lower == QLatin1String("right") || lower == QLatin1String("center")
            || lower == QLatin1String("justify"))
            return lower;
        return std::nullopt;
    }
    if (name == QLatin1String("dir"))
        return lower == QLatin1String("ltr") || lower == QLatin1String("rtl") ? std::optional(lower) : std::nullopt;
    if (name == QLatin1String("valign") && (cell || element == QLatin1String("tr"))) {
        if (lower == QLatin1String("top") || lower == QLatin1String("middle") || lower == QLatin1String("bottom")
            || lower == QLatin1String("baseline"))
            return lower;
        return std::nullopt;
    }
    // "100%" and "250" pass; "250px" and negative numbers do not.
    if ((name == QLatin1String("width") || name == QLatin1String("height"))
        && (cell || table || element == QLatin1String("img") || element == QLatin1String("hr")))
        return matchesWhole(lower, length) ? std::optional(lower) : std::nullopt;
    if ((name == QLatin1String("colspan") || name == QLatin1String("rowspan")) && cell) {
        // A wide span makes the toolkit lay out that many columns.
        const int span = matchesWhole(lower, small) ? lower.toInt() : 0;
        // Anything but one to three digits was read as 0, which is refused here together with a
        // written 0 and a span over the limit.
        return span >= 1 && span <= kContentMaxTableSpan ? std::optional(lower) : std::nullopt;
    }
    if ((name == QLatin1String("border") || name == QLatin1String("cellspacing") || name == QLatin1String("cellpadding"))
        && table)
        return matchesWhole(lower, small) ? std::optional(lower) : std::nullopt;
    if (name == QLatin1String("bgcolor") && (cell || table || element == QLatin1String("tr")))
        return matchesWhole(lower, color) ? std::optional(lower) : std::nullopt;
    if (element == QLatin1String("font")) {
        if (name == QLatin1String("color"))
            return matchesWhole(lower, color) ? std::optional(lower) : std::nullopt;
        if (name == QLatin1String("size"))
            return matchesWhole(lower, fontSize) ? std::optional(lower) : std::nullopt;
        if (name == QLatin1String("face"))
            return matchesWhole(value, fontFace) ? std::optional(value) : std::nullopt;
        return std::nullopt;
    }
    if (element == QLatin1String("ol")) {
        if (name == QLatin1String("start"))
            return matchesWhole(lower, listStart) ? std::optional(lower) : std::nullopt;
        // The length is tested as well because contains() would also find "1a" or an empty text.
        // Case is kept, since "a" and "A" number a list differently.
        if (name == QLatin1String("type") && value.size() == 1 && QStringLiteral("1aAiI").contains(value))
            return value;
        return std::nullopt;
    }
    if (element == QLatin1String("ul") && name == QLatin1String("type")) {
        if (lower == QLatin1String("disc") || lower == QLatin1String("circle") || lower == QLatin1String("square"))
            return lower;
        return std::nullopt;
    }
    if (element == QLatin1String("a")) {
        // A link is only followed when tapped, and then only as a web or mail link.
        if (name == QLatin1String("href")) {
            QString href = value.trimmed();
            // Control characters go from the middle too, which trimmed() does not reach. The
            // scheme is not looked at here; isOpenableContentLink is the test for that.
            href.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
            return href;
        }
        if (name == QLatin1String("name"))
            return matchesWhole(value, anchor) ? std::optional(value) : std::nullopt;
        return std::nullopt;
    }
    if (element == QLatin1String("img") && name == QLatin1String("alt"))
        return value;
    // Names without a case above are not written, such as id. The src of a picture ends here as
    // well; image() adds it itself.
    return std::nullopt;
}

// The ".alert" look of an element's classes: the base rule, then each variant's. The toolkit paints
// a table's background over its margin, so the box's bottom margin becomes a spacer after it.
struct AlertBox
{
    // It ends inside the box's only cell, so the content goes between open and close, and the two
    // are written as a pair.
    QString open;
    QString close;
};

AlertBox alertTable(const QStringList &classes, const StyleRules &sheet, qreal basePx)
{
    // Declarations are appended and not replaced. The loop below keeps the last value of each
    // property, so a variant overrides the base rule and a later class an earlier one.
    QList<Declaration> merged = parseDeclarations(findRule(sheet, latin1(".alert")) ? findRule(sheet, latin1(".alert"))->declarations
                                                                                      : QString());
    for (const QString &cls : classes) {
        if (!cls.startsWith(QLatin1String("alert-")))
            continue;
        if (const StyleRule *variant = findRule(sheet, QLatin1Char('.') + cls))
            merged += parseDeclarations(variant->declarations);
    }
    QString borderColor;
    // Width and padding have defaults for a sheet that sets none. The texts that start empty lead
    // to no declaration, and an empty margin to no spacer.
    QString borderWidth = latin1("1");
    QString background;
    QString color;
    QString padding = latin1("16");
    QString marginBottom;
    // Table attributes take one bare number: "16px 8px" gives "16", and "1em" with a base of 16 px
    // gives "16" as well. An empty value gives an empty text.
    auto number = [basePx](const QString &value) {
        const QString first = value.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0);
        if (const auto em = emValue(first))
            return QString::number(*em * basePx, 'g', 6);
        return QString(first).remove(latin1("px"));
    };
    for (const auto &[name, value] : merged) {
        if (name == QLatin1String("border")) {
            // "1px solid #b3dcb3" gives the width 1 and the colour #b3dcb3. Empty parts are
            // skipped, so front() has a character to look at.
            for (const QString &part : value.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                if (part.front().isDigit())
                    borderWidth = number(part);
                else if (part != QLatin1String("solid"))
                    borderColor = part;
            }
        } else if (name == QLatin1String("background") || name == QLatin1String("background-color")) {
            if (!value.contains(latin1("url("), Qt::CaseInsensitive))
                background = value;
        } else if (name == QLatin1String("color")) {
            color = value;
        } else if (name == QLatin1String("padding")) {
            padding = number(value);
        } else if (name == QLatin1String("margin-bottom")) {
            marginBottom = value;
        } else if (name == QLatin1String("margin")) {
            const QStringList sides = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // The third of three or four sides is the bottom; with one or two, the first stands
            // for top and bottom alike. "0 0 16px 0" gives "16px".
            marginBottom = sides.value(sides.size() >= 3 ? 2 : 0);
        }
    }
    QString tableStyle = latin1("border-style: solid; border-collapse: collapse; border-width: ") + borderWidth + latin1("px");
    if (!borderColor.isEmpty())
        tableStyle += latin1("; border-color: ") + borderColor;
    if (!background.isEmpty())
        tableStyle += latin1("; background-color: ") + background;
    QString cellStyle = color.isEmpty() ? QString() : latin1("color: ") + color;
    AlertBox box;
    // The styles hold values from the sheet, which may contain quotes, so they are escaped before
    // they go into an attribute.
    box.open = latin1("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"") + padding + latin1("\" border=\"")
        + borderWidth + latin1("\" style=\"") + escapeAttribute(tableStyle) + latin1("\"><tr><td style=\"")
        + escapeAttribute(cellStyle) + latin1("\">");
    box.close = latin1("</td></tr></table>");
    const QString gap = number(marginBottom);
    bool gapIsNumber = false;
    const double gapPx = gap.toDouble(&gapIsNumber);
    // No margin, or one that is no number such as "auto", leaves the spacer out. In the spacer the
    // 1 px font leaves the height to line-height, and the no-break space gives the paragraph a
    // line.
    if (gapIsNumber && gapPx > 0)
        box.close += latin1("<p style=\"margin: 0; font-size: 1px; line-height: ") + QString::number(gapPx, 'g', 6)
            + latin1("px\">&nbsp;</p>");
    return box;
}

// Asked on both sides, which have to agree: the builder does not open these elements, as no end
// tag comes for them, and writeNode writes neither children nor an end tag.
bool isVoidElement(const QString &name)
{
    static const QSet<QString> voids = {latin1("area"), latin1("base"), latin1("br"),   latin1("col"),
                                        latin1("embed"), latin1("hr"),  latin1("img"),  latin1("input"),
                                        latin1("link"), latin1("meta"), latin1("param"), latin1("source"),
                                        latin1("track"), latin1("wbr")};
    return voids.contains(name);
}

// Elements left out with everything inside them.
bool isDroppedElement(const QString &name)
{
    // title and textarea have to be listed: the tokenizer does not mark their text as raw, so
    // build() would otherwise take it for ordinary text.
    static const QSet<QString> dropped = {
        latin1("script"), latin1("style"),    latin1("head"),   latin1("title"),    latin1("iframe"),
        latin1("object"), latin1("embed"),    latin1("template"), latin1("svg"),    latin1("math"),
        latin1("canvas"), latin1("audio"),    latin1("video"),  latin1("frame"),    latin1("frameset"),
        latin1("applet"), latin1("form"),     latin1("xmp"),    latin1("noembed"),  latin1("noframes"),
        latin1("textarea"), latin1("select"), latin1("picture")};
    return dropped.contains(name);
}

// Elements written out as they are (with their checked attributes); any other element is left
// out while its content stays.
bool isWrittenElement(const QString &name)
{
    // An element added here gets only class, style, align and dir unless checkedAttribute knows
    // more for it.
    static const QSet<QString> written = {
        latin1("a"),      latin1("abbr"),   latin1("address"), latin1("b"),    latin1("big"),    latin1("blockquote"),
        latin1("br"),     latin1("center"), latin1("cite"),    latin1("code"), latin1("dd"),     latin1("del"),
        latin1("dfn"),    latin1("div"),    latin1("dl"),      latin1("dt"),   latin1("em"),     latin1("font"),
        latin1("h1"),     latin1("h2"),     latin1("h3"),      latin1("h4"),   latin1("h5"),     latin1("h6"),
        latin1("hr"),     latin1("i"),      latin1("img"),     latin1("ins"),  latin1("kbd"),    latin1("li"),
        latin1("nobr"),   latin1("ol"),     latin1("p"),       latin1("pre"),  latin1("q"),      latin1("s"),
        latin1("samp"),   latin1("small"),  latin1("span"),    latin1("strike"), latin1("strong"), latin1("sub"),
        latin1("sup"),    latin1("table"),  latin1("tbody"),   latin1("td"),   latin1("tfoot"),  latin1("th"),
        latin1("thead"),  latin1("tr"),     latin1("tt"),      latin1("u"),    latin1("ul"),     latin1("var")};
    return written.contains(name);
}

// Sectioning elements the toolkit does not know: written as the block they are.
bool isSectionElement(const QString &name)
{
    // open() renames these to div before its other tests, which therefore see a div.
    static const QSet<QString> sections = {latin1("section"), latin1("article"), latin1("header"), latin1("footer"),
                                           latin1("nav"),     latin1("main"),    latin1("aside"),  latin1("figure"),
                                           latin1("figcaption"), latin1("details"), latin1("summary")};
    return sections.contains(name);
}

// Blocks: when one is left out, a space keeps the words on either side apart.
bool isBlockElement(const QString &name)
{
    // br and the table parts are listed as well, since leaving them out would join words too;
    // closesParagraph excludes them again.
    static const QSet<QString> blocks = {
        latin1("address"), latin1("blockquote"), latin1("br"),  latin1("center"), latin1("dd"), latin1("div"),
        latin1("dl"),      latin1("dt"),         latin1("h1"),  latin1("h2"),     latin1("h3"), latin1("h4"),
        latin1("h5"),      latin1("h6"),         latin1("hr"),  latin1("li"),     latin1("ol"), latin1("p"),
        latin1("pre"),     latin1("table"),      latin1("tbody"), latin1("td"),   latin1("tfoot"), latin1("th"),
        latin1("thead"),   latin1("tr"),         latin1("ul"),  latin1("caption")};
    return blocks.contains(name) || isSectionElement(name);
}

bool isTablePart(const QString &name)
{
    return name == QLatin1String("tr") || name == QLatin1String("td") || name == QLatin1String("th")
        || name == QLatin1String("tbody") || name == QLatin1String("thead") || name == QLatin1String("tfoot");
}

// A start tag of these ends an open paragraph, as in a browser.
bool closesParagraph(const QString &name)
{
    // For list items and table parts, closeImplied ends the item or cell before them, and a
    // paragraph open inside it goes along.
    return isBlockElement(name) && name != QLatin1String("br") && !isTablePart(name) && name != QLatin1String("li")
        && name != QLatin1String("dd") && name != QLatin1String("dt");
}

// The parsed content: elements that are written, with their checked attributes, and text.
struct ContentNode
{
    // An alert node carries its classes but no attributes, and writeNode writes its box in place
    // of the element's own tags.
    enum class Kind { Element, Alert, Text };
    Kind kind = Kind::Element;
    QString name;                         // element
    QList<HtmlAttribute> attributes;      // element: checked, in writing order
    QStringList classes;                  // alert: its classes
    QString text;                         // text, decoded
    std::vector<ContentNode> children;
};

// An element open while the content is read. Elements that are not written (over a bound,
// unknown, or inside a dropped one) stay on this stack too, so that their end tags close them.
struct OpenEntry
{
    QString name;
    ContentNode *node = nullptr;   // null: not written
    // push() fills this in, so entries are handed to it with null here.
    ContentNode *container = nullptr;   // where its content goes: its node, else its parent's
    bool dropped = false;          // left out with its content
    bool tableLike = false;        // a table, or an ".alert" box the toolkit draws as one
    int listItems = 0;             // a list: the items written in it
};

// Builds the tree with a stack of open elements. The stack points into the children vectors, which
// holds because new nodes go only to the innermost written element: a vector does not grow while
// its last node is open. The open-element counters and the index lists mirror m_open and change
// only in push() and closeLast(). The object refers to the options and hidden selectors it was
// given, so they have to outlive it, and it serves one build() only, as that moves the root out.
class ContentTreeBuilder
{
public:
    ContentTreeBuilder(const ContentRenderOptions &options, const HiddenSelectors &hidden)
        : m_options(options), m_hidden(hidden)
    {
        // The root is entry 0 and stays open throughout, so current() has a place for content
        // outside any element. It is not counted in m_openByName.
        m_open.push_back({QString(), &m_root, &m_root});
    }

    ContentNode build(const QString &html)
    {
        HtmlTokenizer tokens(html);
        for (HtmlToken token; tokens.next(token);) {
            switch (token.kind) {
            case HtmlToken::Kind::Text:
                if (m_dropped == 0 && !token.raw)
                    appendText(token.text);
                break;
            case HtmlToken::Kind::EndTag:
                closeThrough(token.name);
                break;
            case HtmlToken::Kind::StartTag:
                open(token);
                break;
            }
        }
        // Elements still open here need no closing, as writeNode takes the end tags from the tree.
        return std::move(m_root);
    }

private:
    ContentNode &current() { return *m_open.back().container; }

    // Joins the text to a text node right before it, so an element left out between two pieces
    // does not split them. Empty text makes no node, and keepWordsApart relies on that when it
    // calls back() on the text.
    void appendText(const QString &text)
    {
        if (text.isEmpty())
            return;
        ContentNode &parent = current();
        if (!parent.children.empty() && parent.children.back().kind == ContentNode::Kind::Text) {
            parent.children.back().text += text;
            return;
        }
        ContentNode node;
        node.kind = ContentNode::Kind::Text;
        node.text = text;
        parent.children.push_back(std::move(node));
    }

    // Adds a space unless the text before already ends in one: a left-out block between "a" and
    // "b" gives "a b". At the start of a parent, or after an element, the space is added too.
    void keepWordsApart()
    {
        const ContentNode &parent = current();
        if (parent.children.empty() || parent.children.back().kind != ContentNode::Kind::Text
            || !parent.children.back().text.back().isSpace())
            appendText(latin1(" "));
    }

    // The index of the nearest open element named one of names, searched no further down than a
    // boundary, and only a few levels: a browser looks further, but a missing end tag that far
    // up changes nothing that matters here.
    qsizetype findOpen(std::initializer_list<const char *> names, std::initializer_list<const char *> boundaries) const
    {
        // The root is not looked at. With 40 entries stop is 8 and the upper 32 are searched. The
        // sum is signed because it goes below zero when fewer are open.
        const qsizetype stop = std::max<qsizetype>(1, qsizetype(m_open.size()) - 32);
        for (qsizetype i = qsizetype(m_open.size()) - 1; i >= stop; --i) {
            const QString &name = m_open[size_t(i)].name;
            for (const char *wanted : names)
                if (name == QLatin1String(wanted))
                    return i;
            // The enclosing container ends the search: a "td" in an inner table does not reach the
            // cell which that table stands in.
            for (const char *boundary : boundaries)
                if (name == QLatin1String(boundary))
                    return -1;
        }
        return -1;
    }

    // Closes the entry at index and all above it. index has to be at least 1, as findOpen gives
    // it, or the root would go too.
    void closeDownTo(qsizetype index)
    {
        while (qsizetype(m_open.size()) > index)
            closeLast();
    }

    void closeLast()
    {
        // Undoes what push() did for the last entry, so the two have to be changed together. entry
        // refers into m_open, so everything is read from it before pop_back().
        const OpenEntry &entry = m_open.back();
        if (entry.dropped)
            --m_dropped;
        if (entry.node) {
            --m_depth;
            if (entry.tableLike)
                --m_tableDepth;
        }
        if (m_openByName[entry.name] > 0)
            --m_openByName[entry.name];
        // The back of the list is the index of the innermost table or box, and it goes exactly
        // when that entry does.
        if (!m_tables.empty() && m_tables.back() == m_open.size() - 1)
            m_tables.pop_back();
        if (!m_lists.empty() && m_lists.back() == m_open.size() - 1)
            m_lists.pop_back();
        m_open.pop_back();
    }

    // Closes the nearest open element of that name with all that is open inside it: in
    // "<b><i>x</b>y" the i ends with the b and is not opened again for "y".
    void closeThrough(const QString &name)
    {
        // Without this test a stray end tag would make the loop close everything down to the root.
        if (m_openByName.value(name) == 0)
            return;   // closes nothing that is open
        while (m_open.size() > 1) {
            const bool found = m_open.back().name == name;
            closeLast();
            if (found)
                return;
        }
    }

    // End tags a browser implies before this start tag.
    void closeImplied(const QString &name)
    {
        // One branch applies at most, and it closes what the old element still holds: a new "tr"
        // ends the last row with its open cell. dt and dd end each other.
        qsizetype index = -1;
        if (name == QLatin1String("li") && m_openByName.value(name) > 0)
            index = findOpen({"li"}, {"ul", "ol", "table", "td", "th"});
        else if ((name == QLatin1String("dt") || name == QLatin1String("dd")) && (m_openByName.value(latin1("dt")) > 0 || m_openByName.value(latin1("dd")) > 0))
            index = findOpen({"dt", "dd"}, {"dl", "table", "td", "th"});
        else if (name == QLatin1String("tr"))
            index = findOpen({"tr"}, {"table"});
        else if (name == QLatin1String("td") || name == QLatin1String("th"))
            index = findOpen({"td", "th"}, {"tr", "table"});
        else if (name == QLatin1String("tbody") || name == QLatin1String("thead") || name == QLatin1String("tfoot"))
            index = findOpen({"tbody", "thead", "tfoot"}, {"table"});
        if (index >= 0)
            closeDownTo(index);
        // A separate search after the first step, which may have closed the paragraph already. A
        // paragraph around the table or cell stays open.
        if (closesParagraph(name) && m_openByName.value(latin1("p")) > 0) {
            index = findOpen({"p"}, {"table", "td", "th", "caption"});
            if (index >= 0)
                closeDownTo(index);
        }
    }

    bool isHidden(const QString &name, const QStringList &classes) const
    {
        if (isDroppedElement(name) || m_hidden.tags.contains(name))
            return true;
        for (const QString &cls : classes)
            if (m_hidden.classes.contains(cls))
                return true;
        return false;
    }

    // Whether one more element may be written here: the bounds keep the toolkit's layout, which
    // grows with each level of nested tables and with each item of a long list, quick.
    bool withinBounds(const QString &name, bool tableLike)
    {
        // The depth also bounds the recursion of writeNode, which goes down one level for each
        // written element inside another.
        if (m_elements >= kContentMaxElements || m_depth >= kContentMaxDepth)
            return false;
        if (tableLike && m_tableDepth >= kContentMaxTableDepth)
            return false;
        if (isTablePart(name)) {
            // Only inside a table that is written.
            if (m_tables.empty())
                return false;
            // The innermost table or box decides. If it is a table over the bound, or a box made
            // of another element, rows and cells are not written and only their content stays.
            const OpenEntry &table = m_open[m_tables.back()];
            if (!table.node || table.name != QLatin1String("table"))
                return false;
        }
        if (name == QLatin1String("li")) {
            // Items without a written list around them share one count for the whole document.
            int &items = m_lists.empty() || !m_open[m_lists.back()].node ? m_looseListItems
                                                                          : m_open[m_lists.back()].listItems;
            if (items >= kContentMaxListItems)
                return false;
            // The item is counted here already, so this may be asked only once per element, right
            // before it is appended.
            ++items;
        }
        return true;
    }

    void open(const HtmlToken &token)
    {
        const QString name = isSectionElement(token.name) ? latin1("div") : token.name;
        // A self-closed "<div/>" is written but not opened, so what follows becomes its sibling
        // and not its content.
        const bool isVoid = isVoidElement(name) || token.selfClosing;
        // head is a dropped element: left open, it would take the whole body with it. This has to
        // come before the test of m_dropped, which returns early.
        if (name == QLatin1String("body") && m_openByName.value(latin1("head")) > 0) {
            // The page's content starts: a head left open ends here.
            const qsizetype head = findOpen({"head"}, {});
            if (head >= 0)
                closeDownTo(head);
        }
        if (m_dropped > 0) {
            // Elements inside a dropped one are pushed too, so that an inner "</div>" closes the
            // inner div and not a dropped div around it.
            if (!isVoid)
                push({name, nullptr, nullptr, true});
            return;
        }
        // Done before the hidden test, so a hidden "li" still ends the item before it.
        closeImplied(name);

        const QStringList classes = htmlAttribute(token.attributes, latin1("class")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (isHidden(name, classes)) {
            if (!isVoid)
                push({name, nullptr, nullptr, true});
            return;
        }
        // The class "alert" itself is needed; "alert-info" alone only picks a variant and makes no
        // box.
        const bool alert = classes.contains(latin1("alert")) && isWrittenElement(name) && !isVoid;
        const bool tableLike = alert || name == QLatin1String("table");
        ContentNode *node = nullptr;
        if (isWrittenElement(name) && withinBounds(name, tableLike))
            node = append(name, token, alert ? classes : QStringList());
        else if (isBlockElement(name))
            keepWordsApart();
        // Pushed even when not written. Its content then goes to the nearest written element
        // around it, and rows can tell from the null node that their table is missing.
        if (!isVoid)
            push({name, node, nullptr, false, tableLike});
    }

    // Adds the element to the innermost written one. The pointer returned goes into a vector and
    // holds until that parent gets its next child. Null is returned for a picture that cannot be
    // shown.
    ContentNode *append(const QString &name, const HtmlToken &token, const QStringList &alertClasses)
    {
        ContentNode element;
        element.name = name;
        // A box takes its look from its classes, so the element's own attributes, its style among
        // them, are left out.
        if (!alertClasses.isEmpty()) {
            element.kind = ContentNode::Kind::Alert;
            element.classes = alertClasses;
        } else if (name == QLatin1String("img")) {
            if (!image(token, element))
                return nullptr;
        } else {
            for (const HtmlAttribute &attribute : token.attributes)
                if (const auto value = checkedAttribute(name, attribute.name, attribute.value))
                    element.attributes.append({attribute.name, *value});
        }
        // A refused picture has returned before this and does not use up the bound on elements.
        ++m_elements;
        ContentNode &parent = current();
        parent.children.push_back(std::move(element));
        return &parent.children.back();
    }

    // A picture only from the resolver's local copy of a web address.
    bool image(const HtmlToken &token, ContentNode &element) const
    {
        const QUrl remote(htmlAttribute(token.attributes, latin1("src")).trimmed());
        // The resolver is asked for web addresses only. If there is none, or it gives an empty
        // source, the picture is left out together with its alt text.
        if (!m_options.images || !isWebAddress(remote))
            return false;
        const ContentImage image = m_options.images(remote);
        if (image.source.isEmpty())
            return false;
        element.attributes.append({latin1("src"), image.source});
        // A picture that is too wide gets both sizes below, so its own width and height are
        // skipped in the loop; otherwise each would be written twice.
        const bool scaled = m_options.maxImageWidth > 0 && image.size.width() > m_options.maxImageWidth;
        for (const HtmlAttribute &attribute : token.attributes) {
            if (attribute.name == QLatin1String("src")
                || (scaled && (attribute.name == QLatin1String("width") || attribute.name == QLatin1String("height"))))
                continue;
            if (const auto value = checkedAttribute(element.name, attribute.name, attribute.value))
                element.attributes.append({attribute.name, *value});
        }
        if (scaled) {
            element.attributes.append({latin1("width"), QString::number(m_options.maxImageWidth)});
            // Keeps the proportions: 800 by 600 with a limit of 400 becomes 400 by 300. The width
            // is above a positive limit here, so the division is by a positive number.
            element.attributes.append(
                {latin1("height"),
                 QString::number(qRound(qreal(image.size.height()) * m_options.maxImageWidth / image.size.width()))});
        }
        return true;
    }

    void push(OpenEntry entry)
    {
        if (entry.dropped)
            ++m_dropped;
        if (entry.node) {
            ++m_depth;
            if (entry.tableLike)
                ++m_tableDepth;
        }
        ++m_openByName[entry.name];
        // Taken before push_back, while back() is still the parent.
        entry.container = entry.node ? entry.node : m_open.back().container;
        // Read out now, as entry is moved from before the indexes are stored.
        const bool table = entry.tableLike;
        const bool list = entry.name == QLatin1String("ul") || entry.name == QLatin1String("ol");
        m_open.push_back(std::move(entry));
        if (table)
            m_tables.push_back(m_open.size() - 1);
        if (list)
            m_lists.push_back(m_open.size() - 1);
    }

    const ContentRenderOptions &m_options;
    const HiddenSelectors &m_hidden;
    ContentNode m_root;
    std::vector<OpenEntry> m_open;
    std::vector<size_t> m_tables;   // indexes in m_open of tables and boxes
    std::vector<size_t> m_lists;    // indexes in m_open of lists
    QHash<QString, int> m_openByName;
    int m_dropped = 0;        // open elements whose content is left out
    int m_depth = 0;          // open elements that are written
    int m_tableDepth = 0;     // of those, tables and boxes
    int m_elements = 0;       // elements written so far
    int m_looseListItems = 0; // items outside a written list
};

// Appends the node and everything below it to out, in source order. Attributes were checked when
// the tree was built and are only escaped here.
void writeNode(const ContentNode &node, const ContentRenderOptions &options, qreal basePx, QString &out)
{
    switch (node.kind) {
    case ContentNode::Kind::Text:
        out += writeText(node.text);
        return;
    case ContentNode::Kind::Alert:
    {
        const AlertBox box = alertTable(node.classes, options.sheet, basePx);
        out += box.open;
        for (const ContentNode &child : node.children)
            writeNode(child, options, basePx, out);
        out += box.close;
        return;
    }
    case ContentNode::Kind::Element:
        break;
    }
    out += QLatin1Char('<') + node.name;
    for (const HtmlAttribute &attribute : node.attributes)
        out += QLatin1Char(' ') + attribute.name + latin1("=\"") + escapeAttribute(attribute.value) + QLatin1Char('"');
    out += QLatin1Char('>');
    if (isVoidElement(node.name))
        return;
    for (const ContentNode &child : node.children)
        writeNode(child, options, basePx, out);
    out += latin1("</") + node.name + QLatin1Char('>');
}

} // namespace

// The default rules. Their selectors are keys as well: renderContentHtml looks for "body",
// alertTable for ".alert" and its variants, and mergeStyleRules for the full text. Spelling one
// differently, or joining two with a comma, changes what those find.
StyleRules contentStyleSheet(const ContentThemeColors &colors)
{
    const QString primary = cssColor(colors.primary);
    return {
        {latin1("body"), latin1("margin: 0; color: #000000; line-height: 1.38")},
        {latin1("a"), latin1("color: ") + primary},
        {latin1("ul, ol"), latin1("padding-inline-start: 15px")},
        {latin1("li"), latin1("margin: 0 0 5px 0")},
        {latin1(".d-none"), latin1("display: none")},
        {latin1(".row>*"), latin1("padding-bottom: 30px")},
        {latin1(".h1, h1"), latin1("font-size: 1.375em")},
        {latin1(".h2, h2"), latin1("font-size: 1.325em")},
        {latin1(".h3, h3"), latin1("font-size: 1.3em")},
        {latin1(".h4, h4"), latin1("font-size: 1.275em")},
        {latin1(".h5, h5"), latin1("font-size: 1.25em")},
        {latin1(".h6, h6"), latin1("font-size: 1em")},
        {latin1(".text-align-center"), latin1("text-align: center")},
        {latin1(".text-align-right"), latin1("text-align: right")},
        {latin1(".text-align-left"), latin1("text-align: left")},
        {latin1(".alert"), latin1("padding: 16px; margin: 0 0 16px 0; color: ") + cssColor(colors.primaryDark)
                               + latin1("; background-color: ") + cssColor(colors.primaryLight)
                               + latin1("; border: 1px solid ") + primary},
        {latin1(".alert-success"), latin1("border: 1px solid #b3dcb3; background-color: #cce8cc; color: #005300")},
        {latin1(".alert-info"), latin1("border: 1px solid #b6effb; background-color: #cff4fc; color: #055160")},
        {latin1(".alert-warning"), latin1("border: 1px solid #ffecb5; background-color: #fff3cd; color: #664d03")},
        {latin1(".alert-danger"), latin1("border: 1px solid #f5c2c7; background-color: #f8d7da; color: #842029")},
        {latin1(".text-primary"), latin1("color: ") + primary},
        {latin1(".text-success"), latin1("color: #198754")},
        {latin1(".text-info"), latin1("color: #0dcaf0")},
        {latin1(".text-warning"), latin1("color: #ffc107")},
        {latin1(".text-danger"), latin1("color: #dc3545")},
    };
}

// An override replaces all declarations of a rule with the same selector, not single ones:
// overriding "a" with "font-weight: bold" also takes its colour away. The rule keeps its place in
// the sheet and new selectors go to the end. Of two overrides for one selector the last stays.
StyleRules mergeStyleRules(StyleRules sheet, const StyleRules &overrides)
{
    for (const StyleRule &override : overrides) {
        bool replaced = false;
        for (StyleRule &rule : sheet) {
            if (rule.selector == override.selector) {
                rule.declarations = override.declarations;
                replaced = true;
            }
        }
        if (!replaced)
            sheet.append(override);
    }
    return sheet;
}

QString renderContentHtml(const QString &html, const ContentRenderOptions &options)
{
    qreal basePx = options.baseFontPx;
    if (const StyleRule *body = findRule(options.sheet, latin1("body"))) {
        for (const auto &[name, value] : parseDeclarations(body->declarations)) {
            // The last positive px size of body becomes the base for lengths in em; a size such as
            // "120%" leaves baseFontPx in force.
            if (name != QLatin1String("font-size") || !value.endsWith(QLatin1String("px")))
                continue;
            bool ok = false;
            const qreal px = value.chopped(2).toDouble(&ok);
            if (ok && px > 0)
                basePx = px;
        }
    }
    const HiddenSelectors hidden = hiddenSelectors(options.sheet);

    QString sheetText;
    for (const StyleRule &rule : options.sheet) {
        const QString declarations = toolkitDeclarations(parseDeclarations(rule.declarations), basePx);
        // Rules with nothing for the toolkit are left out, such as the one for .d-none, which
        // hiddenSelectors has read already.
        if (declarations.isEmpty())
            continue;
        sheetText += rule.selector + latin1(" { ") + declarations + latin1(" }\n");
    }

    // Written from the parsed content only: what the source says that is not an element written
    // here, with its checked attributes, reaches the toolkit as text.
    const ContentNode root = ContentTreeBuilder(options, hidden).build(html);
    QString out;
    // A first estimate that saves reallocations; out may still grow beyond it.
    out.reserve(html.size() + sheetText.size() + 64);
    for (const ContentNode &child : root.children)
        writeNode(child, options, basePx, out);
    return latin1("<html><head><style>\n") + sheetText + latin1("</style></head><body>") + out
        + latin1("</body></html>");
}

// Decides on an href by its address, which checkedAttribute passes on whatever its scheme. It is
// trimmed here too, so outer spaces do not change the answer.
bool isOpenableContentLink(const QString &href)
{
    return isOutsideLink(QUrl(href.trimmed()));
}

} // namespace vx
