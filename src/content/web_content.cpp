#include "content/web_content.h"

#include "api/host_selection.h"
#include "api/host_state.h"
#include "core/latin1.h"
#include "core/remote_config.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <optional>

namespace vx {

namespace {

struct ContentBases
{
    QString root;      // R: page links written from the site's root
    QString internal;  // I: page links of the current language
    QString proxy;     // P: media written from the root
    QString proxyLang; // PL: media of the current language
};

QString withScheme(const QString &address)
{
    return address.contains(latin1("://")) ? address : latin1("https://") + address;
}

std::optional<ContentBases> resolveBases(const WebContentBases &bases, bool useOfficialWeb)
{
    QString api = bases.apiHost.trimmed();
    while (api.endsWith(QLatin1Char('/')))
        api.chop(1);
    const bool hasApi = !api.isEmpty();

    std::optional<QString> official;
    const QString site = bases.officialWeb.trimmed();
    if ((useOfficialWeb || !hasApi) && !site.isEmpty()) {
        const QUrl url(withScheme(site));
        if (url.isValid() && !url.host().isEmpty()) {
            QString base = url.scheme() + latin1("://") + url.host();
            if (url.port() != -1)
                base += QLatin1Char(':') + QString::number(url.port());
            official = base + QLatin1Char('/');
        }
    }
    if (!hasApi && !official)
        return std::nullopt;

    const QString lang = QString(bases.language).replace(QLatin1Char('_'), QLatin1Char('-'));
    ContentBases out;
    out.proxy = hasApi ? api + latin1("/proxy/web-content/") : *official;
    out.proxyLang = out.proxy + lang + QLatin1Char('/');
    out.root = official.value_or(out.proxy);
    if (official) {
        // The site's language pages: the configured address with the language filled in (a
        // "{{lang}}" can only sit in its path, which the root base leaves out).
        if (site.contains(latin1("{{lang}}"))) {
            out.internal = withScheme(site).replace(latin1("{{lang}}"), lang);
            if (!out.internal.endsWith(QLatin1Char('/')))
                out.internal += QLatin1Char('/');
        } else {
            out.internal = *official;
        }
    } else {
        out.internal = out.proxyLang;
    }
    return out;
}

const QHash<QString, QString> &namedEntities()
{
    static const QHash<QString, QString> table = {
        {latin1("amp"), latin1("&")},        {latin1("lt"), latin1("<")},
        {latin1("gt"), latin1(">")},         {latin1("quot"), latin1("\"")},
        {latin1("apos"), latin1("'")},       {latin1("nbsp"), QString(QChar(0x00A0))},
        {latin1("copy"), QString(QChar(0x00A9))},   {latin1("reg"), QString(QChar(0x00AE))},
        {latin1("trade"), QString(QChar(0x2122))},  {latin1("hellip"), QString(QChar(0x2026))},
        {latin1("mdash"), QString(QChar(0x2014))},  {latin1("ndash"), QString(QChar(0x2013))},
        {latin1("lsquo"), QString(QChar(0x2018))},  {latin1("rsquo"), QString(QChar(0x2019))},
        {latin1("ldquo"), QString(QChar(0x201C))},  {latin1("rdquo"), QString(QChar(0x201D))},
        {latin1("laquo"), QString(QChar(0x00AB))},  {latin1("raquo"), QString(QChar(0x00BB))},
        {latin1("bull"), QString(QChar(0x2022))},   {latin1("middot"), QString(QChar(0x00B7))},
        {latin1("times"), QString(QChar(0x00D7))},  {latin1("deg"), QString(QChar(0x00B0))},
        {latin1("euro"), QString(QChar(0x20AC))},   {latin1("yen"), QString(QChar(0x00A5))},
        {latin1("pound"), QString(QChar(0x00A3))},  {latin1("cent"), QString(QChar(0x00A2))},
        {latin1("ensp"), QString(QChar(0x2002))},   {latin1("emsp"), QString(QChar(0x2003))},
        {latin1("thinsp"), QString(QChar(0x2009))}, {latin1("zwj"), QString(QChar(0x200D))},
        {latin1("zwnj"), QString(QChar(0x200C))},
    };
    return table;
}

QString decodeEntities(const QString &text)
{
    if (!text.contains(QLatin1Char('&')))
        return text;
    static const QRegularExpression entity(latin1("&(#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|[A-Za-z][A-Za-z0-9]{1,31});"));
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    for (auto it = entity.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        const QString name = match.captured(1);
        if (name.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const bool hex = name.size() > 1 && (name.at(1) == QLatin1Char('x') || name.at(1) == QLatin1Char('X'));
            const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
                const char32_t point = code;
                out += QString::fromUcs4(&point, 1);
            } else {
                out += QChar(QChar::ReplacementCharacter);
            }
            continue;
        }
        const auto known = namedEntities().constFind(name);
        out += known != namedEntities().constEnd() ? *known : match.captured(0);
    }
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

QString feedValueText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    if (value.isBool())
        return value.toBool() ? latin1("true") : latin1("false");
    return {};
}

QString webContentUrl(const QString &value, const WebContentBases &bases, WebContentMode mode)
{
    if (value.isNull())
        return {};
    QString text = mode.html ? value : htmlTextContent(value);
    const std::optional<ContentBases> resolved = resolveBases(bases, mode.useOfficialWeb);

    if (mode.html) {
        // A reference starting with two slashes names its own host: it keeps that host, over https.
        static const QRegularExpression reference(latin1("(href|src)=\"(//|/|internal:)"));
        QString out;
        qsizetype last = 0;
        for (auto it = reference.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            out += QStringView(text).mid(last, match.capturedStart() - last);
            last = match.capturedEnd();
            const bool href = match.capturedView(1) == QLatin1String("href");
            const QStringView kind = match.capturedView(2);
            QString replacement;
            if (kind == QLatin1String("//"))
                replacement = latin1("https://");
            else if (!resolved)
                replacement = kind.toString();
            else if (kind == QLatin1String("/"))
                replacement = href ? resolved->root : resolved->proxy;
            else
                replacement = href ? resolved->internal : resolved->proxyLang;
            out += match.captured(1) + QLatin1String("=\"") + replacement;
        }
        out += QStringView(text).mid(last);
        return out;
    }

    if (text.startsWith(latin1("//")))
        return latin1("https:") + text;
    if (!resolved)
        return text;
    if (text.startsWith(QLatin1Char('/')))
        text = resolved->root + text.mid(1);
    if (text.startsWith(latin1("internal:")))
        text = resolved->internal + text.mid(9);
    return text;
}

QString webContentUrl(const QJsonValue &value, const WebContentBases &bases, WebContentMode mode)
{
    if (value.isNull() || value.isUndefined())
        return {};
    return webContentUrl(feedValueText(value), bases, mode);
}

QString htmlTextContent(const QString &fragment)
{
    if (!fragment.contains(QLatin1Char('<')) && !fragment.contains(QLatin1Char('&')))
        return fragment;
    // Comments, then whole script and style elements, then every remaining tag; a "<" that opens
    // no tag (as in "a < b") is text.
    static const QRegularExpression comment(latin1("<!--.*?(-->|$)"),
                                            QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression hidden(latin1("<(script|style)\\b[^>]*>.*?(</\\1\\s*>|$)"),
                                           QRegularExpression::DotMatchesEverythingOption
                                               | QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(latin1("<[/!?]?[A-Za-z](\"[^\"]*\"|'[^']*'|[^'\">])*>"));
    QString text = fragment;
    text.remove(comment);
    text.remove(hidden);
    text.remove(tag);
    return decodeEntities(text);
}

QString htmlTextContent(const QJsonValue &value)
{
    return htmlTextContent(feedValueText(value));
}

bool isHtmlText(const QString &text, const QString &pattern)
{
    if (text.isEmpty() || pattern.isEmpty())
        return false;
    // The configured pattern rarely changes: keep the last one compiled.
    static QString lastPattern;
    static QRegularExpression lastExpression;
    if (pattern != lastPattern) {
        lastExpression = QRegularExpression(pattern);
        lastPattern = pattern;
    }
    return lastExpression.isValid() && lastExpression.match(text).hasMatch();
}

bool isHtmlText(const QString &text)
{
    return isHtmlText(text, configValue(latin1(kConfigHtmlCheckRegex), latin1(kDefaultHtmlCheckPattern)));
}

WebContentBases webContentBases(HostState &hosts, const QString &language)
{
    WebContentBases bases;
    if (hosts.apiMode() == QLatin1String(socketApiMode))
        bases.apiHost = fastestHttpHost(hosts).value_or(QString());
    else
        bases.apiHost = hosts.chosenHost();
    bases.officialWeb = officialWeb();
    bases.language = language;
    return bases;
}

} // namespace vx
