#include "content/html_renderer.h"

#include "core/latin1.h"
#include "core/web_address.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <optional>

namespace vx {

namespace {

using Declaration = std::pair<QString, QString>;

QString cssColor(const QColor &color)
{
    return color.alpha() == 255 ? color.name(QColor::HexRgb) : color.name(QColor::HexArgb);
}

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
    QStringList out;
    for (const auto &[name, value] : declarations) {
        if (name == QLatin1String("display") || value.contains(latin1("url("), Qt::CaseInsensitive))
            continue;
        QString written = value;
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

const StyleRule *findRule(const StyleRules &sheet, const QString &selector)
{
    for (const StyleRule &rule : sheet)
        if (rule.selector == selector)
            return &rule;
    return nullptr;
}

struct HiddenSelectors
{
    QSet<QString> classes;
    QSet<QString> tags;
};

HiddenSelectors hiddenSelectors(const StyleRules &sheet)
{
    HiddenSelectors hidden;
    for (const StyleRule &rule : sheet) {
        bool none = false;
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

struct Attribute
{
    QString name;    // lower case
    QString value;   // as written, entities left encoded
    bool hasValue = false;
};

QList<Attribute> parseAttributes(const QString &text)
{
    static const QRegularExpression attribute(
        latin1("([^\\s\"'>/=]+)(?:\\s*=\\s*(\"[^\"]*\"|'[^']*'|[^\\s\"'>]+))?"));
    QList<Attribute> out;
    for (auto it = attribute.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        Attribute a;
        a.name = m.captured(1).toLower();
        QString value = m.captured(2);
        a.hasValue = m.capturedLength(2) > 0;
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')))
            value = value.mid(1, value.size() - 2);
        a.value = value;
        out.append(a);
    }
    return out;
}

QString attributeValue(const QList<Attribute> &attributes, const QString &name)
{
    for (const Attribute &a : attributes)
        if (a.name == name)
            return a.value;
    return {};
}

QString decodeAttribute(QString value)
{
    return value.replace(latin1("&amp;"), latin1("&")).replace(latin1("&quot;"), latin1("\""));
}

QString escapeAttribute(QString value)
{
    return value.replace(QLatin1Char('&'), latin1("&amp;")).replace(QLatin1Char('"'), latin1("&quot;"));
}

QString writeAttributes(const QList<Attribute> &attributes)
{
    QString out;
    for (const Attribute &a : attributes) {
        out += QLatin1Char(' ') + a.name;
        if (a.hasValue)
            out += latin1("=\"") + QString(a.value).replace(QLatin1Char('"'), latin1("&quot;")) + QLatin1Char('"');
    }
    return out;
}

// Attributes that could fetch something, or act, are left out.
QList<Attribute> safeAttributes(const QList<Attribute> &attributes)
{
    QList<Attribute> out;
    for (const Attribute &a : attributes) {
        if (a.name.startsWith(QLatin1String("on")) || a.name == QLatin1String("background")
            || a.name == QLatin1String("srcset") || a.name == QLatin1String("src"))
            continue;
        if (a.name == QLatin1String("style") && a.value.contains(latin1("url("), Qt::CaseInsensitive))
            continue;
        out.append(a);
    }
    return out;
}

// The ".alert" look of an element's classes: the base rule, then each variant's.
QString alertTable(const QStringList &classes, const StyleRules &sheet, qreal basePx)
{
    QList<Declaration> merged = parseDeclarations(findRule(sheet, latin1(".alert")) ? findRule(sheet, latin1(".alert"))->declarations
                                                                                      : QString());
    for (const QString &cls : classes) {
        if (!cls.startsWith(QLatin1String("alert-")))
            continue;
        if (const StyleRule *variant = findRule(sheet, QLatin1Char('.') + cls))
            merged += parseDeclarations(variant->declarations);
    }
    QString borderColor;
    QString borderWidth = latin1("1");
    QString background;
    QString color;
    QString padding = latin1("16");
    QString marginBottom;
    auto number = [basePx](const QString &value) {
        const QString first = value.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(0);
        if (const auto em = emValue(first))
            return QString::number(*em * basePx, 'g', 6);
        return QString(first).remove(latin1("px"));
    };
    for (const auto &[name, value] : merged) {
        if (name == QLatin1String("border")) {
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
            marginBottom = sides.value(sides.size() >= 3 ? 2 : 0);
        }
    }
    QString tableStyle = latin1("border-style: solid; border-collapse: collapse; border-width: ") + borderWidth + latin1("px");
    if (!borderColor.isEmpty())
        tableStyle += latin1("; border-color: ") + borderColor;
    if (!background.isEmpty())
        tableStyle += latin1("; background-color: ") + background;
    if (!marginBottom.isEmpty())
        tableStyle += latin1("; margin-bottom: ") + marginBottom;
    QString cellStyle = color.isEmpty() ? QString() : latin1("color: ") + color;
    return latin1("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"") + padding + latin1("\" border=\"")
        + borderWidth + latin1("\" style=\"") + escapeAttribute(tableStyle) + latin1("\"><tr><td style=\"")
        + escapeAttribute(cellStyle) + latin1("\">");
}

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
    static const QSet<QString> dropped = {latin1("script"), latin1("style"),    latin1("head"),   latin1("title"),
                                          latin1("iframe"), latin1("object"),   latin1("embed"),  latin1("template"),
                                          latin1("svg"),    latin1("canvas"),   latin1("audio"),  latin1("video"),
                                          latin1("frame"),  latin1("frameset"), latin1("applet"), latin1("form")};
    return dropped.contains(name);
}

// Tags left out while their content stays.
bool isUnwrappedElement(const QString &name)
{
    static const QSet<QString> unwrapped = {latin1("html"), latin1("body"), latin1("noscript"), latin1("meta"),
                                            latin1("link"), latin1("base")};
    return unwrapped.contains(name);
}

enum class Kept { Plain, Alert, Dropped, Unwrapped };

struct OpenElement
{
    QString name;
    Kept kept;
};

} // namespace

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
        if (declarations.isEmpty())
            continue;
        sheetText += rule.selector + latin1(" { ") + declarations + latin1(" }\n");
    }

    static const QRegularExpression tagPattern(
        latin1("<(/?)([A-Za-z][A-Za-z0-9-]*)((?:\"[^\"]*\"|'[^']*'|[^'\">])*)>"));
    static const QRegularExpression commentPattern(latin1("<!--.*?(-->|$)"),
                                                   QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression declarationPattern(latin1("<[!?][^>]*>"));
    QString source = html;
    source.remove(commentPattern);
    source.remove(declarationPattern);

    QString out;
    out.reserve(source.size() + sheetText.size() + 64);
    QList<OpenElement> open;
    int droppedDepth = 0;   // open elements whose content is left out
    auto closeLast = [&] {
        const OpenElement element = open.takeLast();
        if (element.kept == Kept::Dropped) {
            --droppedDepth;
            return;
        }
        if (droppedDepth > 0)
            return;
        if (element.kept == Kept::Alert)
            out += latin1("</td></tr></table>");
        else if (element.kept == Kept::Plain)
            out += latin1("</") + element.name + QLatin1Char('>');
    };
    qsizetype last = 0;
    for (auto it = tagPattern.globalMatch(source); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (droppedDepth == 0)
            out += QStringView(source).mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        const bool closing = !m.capturedView(1).isEmpty();
        const QString name = m.captured(2).toLower();
        QString rest = m.captured(3);
        const bool selfClosing = rest.trimmed().endsWith(QLatin1Char('/'));

        if (closing) {
            qsizetype index = open.size() - 1;
            while (index >= 0 && open.at(index).name != name)
                --index;
            if (index < 0)
                continue;   // closes nothing that is open
            while (open.size() > index)
                closeLast();
            continue;
        }

        if (selfClosing)
            rest = rest.trimmed().chopped(1);
        const QList<Attribute> attributes = parseAttributes(rest);
        const QStringList classes = attributeValue(attributes, latin1("class")).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool hide = isDroppedElement(name) || hidden.tags.contains(name);
        for (const QString &cls : classes)
            hide = hide || hidden.classes.contains(cls);
        const bool isVoid = isVoidElement(name) || selfClosing;

        Kept kept = Kept::Plain;
        if (hide)
            kept = Kept::Dropped;
        else if (isUnwrappedElement(name))
            kept = Kept::Unwrapped;
        else if (classes.contains(latin1("alert")))
            kept = Kept::Alert;

        if (!isVoid) {
            open.append({name, kept});
            if (kept == Kept::Dropped)
                ++droppedDepth;
        }
        if (droppedDepth > 0 || kept == Kept::Dropped || kept == Kept::Unwrapped)
            continue;

        if (kept == Kept::Alert) {
            out += alertTable(classes, options.sheet, basePx);
            continue;
        }
        QList<Attribute> written = safeAttributes(attributes);
        if (name == QLatin1String("img")) {
            const QUrl remote(decodeAttribute(attributeValue(attributes, latin1("src")).trimmed()));
            if (!options.images || !isWebAddress(remote))
                continue;
            const ContentImage image = options.images(remote);
            if (image.source.isEmpty())
                continue;
            written.prepend({latin1("src"), escapeAttribute(image.source), true});
            if (options.maxImageWidth > 0 && image.size.width() > options.maxImageWidth) {
                written.removeIf([](const Attribute &a) {
                    return a.name == QLatin1String("width") || a.name == QLatin1String("height");
                });
                written.append({latin1("width"), QString::number(options.maxImageWidth), true});
                written.append({latin1("height"),
                                QString::number(qRound(qreal(image.size.height()) * options.maxImageWidth
                                                       / image.size.width())),
                                true});
            }
        }
        out += QLatin1Char('<') + name + writeAttributes(written) + (isVoid && selfClosing ? latin1(" />") : latin1(">"));
    }
    if (droppedDepth == 0)
        out += QStringView(source).mid(last);
    // Whatever is left open closes where the toolkit expects it.
    while (!open.isEmpty())
        closeLast();
    return latin1("<html><head><style>\n") + sheetText + latin1("</style></head><body>") + out
        + latin1("</body></html>");
}

bool isOpenableContentLink(const QString &href)
{
    return isOutsideLink(QUrl(href.trimmed()));
}

} // namespace vx
