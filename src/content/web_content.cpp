/*
 * Turns the references that server content is written with into absolute addresses, and HTML
 * fragments into plain text. Each webContentUrl call has resolveBases derive four prefixes from
 * the API host, the official site and the language, then picks one by the kind of reference and,
 * in HTML, by the attribute it sits in. JSON values are first made text by feedValueText and then
 * take the same path as strings. isHtmlText keeps the last pattern and its compiled expression
 * between calls.
 */
#include "content/web_content.h"

#include "api/host_selection.h"
#include "api/host_state.h"
#include "content/html_parser.h"
#include "core/latin1.h"
#include "core/remote_config.h"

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
    // Trailing slashes go because "/proxy/web-content/" is appended below; a host of nothing but
    // slashes ends up empty and counts as none.
    QString api = bases.apiHost.trimmed();
    while (api.endsWith(QLatin1Char('/')))
        api.chop(1);
    const bool hasApi = !api.isEmpty();

    std::optional<QString> official;
    const QString site = bases.officialWeb.trimmed();
    // Without an API host the official site is used even when the caller did not ask for it, since
    // it is then the only base left.
    if ((useOfficialWeb || !hasApi) && !site.isEmpty()) {
        const QUrl url(withScheme(site));
        if (url.isValid() && !url.host().isEmpty()) {
            // Only the scheme, the host and an explicit port are taken over, so a configured path
            // or query stays out of the root base.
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
            // A configured path "/{{lang}}/app" with "zh_hans" becomes "/zh-hans/app/"; the
            // closing slash matters because page paths are appended directly.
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

} // namespace

QString feedValueText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // Seventeen significant digits let a double be read back exactly: 5 gives "5", while 0.1 gives
    // "0.10000000000000001".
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

    // The pattern tries "//" before "/", otherwise a reference with its own host would match as a
    // root path. Attributes in upper case or single quotes are left as they are.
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
            // This case comes before the check for bases because it needs none; without bases the
            // other kinds are written back unchanged.
            if (kind == QLatin1String("//"))
                replacement = latin1("https://");
            else if (!resolved)
                replacement = kind.toString();
            else if (kind == QLatin1String("/"))
                replacement = href ? resolved->root : resolved->proxy;
            else
                replacement = href ? resolved->internal : resolved->proxyLang;
            // The matched slash or "internal:" is replaced whole and the bases end in a slash, so
            // src="/a.png" becomes the proxy base followed by "a.png".
            out += match.captured(1) + QLatin1String("=\"") + replacement;
        }
        out += QStringView(text).mid(last);
        return out;
    }

    // Must precede the single-slash test below, which would match too and hang the host name under
    // the root base.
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
    // Tags and comments go, and scripts and styles with their content; a "<" that opens no tag
    // (as in "a < b") is text.
    QString text;
    text.reserve(fragment.size());
    HtmlTokenizer tokens(fragment);
    for (HtmlToken token; tokens.next(token);) {
        if (token.kind != HtmlToken::Kind::Text)
            continue;
        if (token.raw && (token.name == QLatin1String("script") || token.name == QLatin1String("style")))
            continue;
        text += token.text;
    }
    return text;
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
    // An invalid pattern is remembered too, so it is compiled once and marks nothing until the
    // pattern changes.
    if (pattern != lastPattern) {
        lastExpression = QRegularExpression(pattern);
        lastPattern = pattern;
    }
    return lastExpression.isValid() && lastExpression.match(text).hasMatch();
}

bool isHtmlText(const QString &text, const ConfigValues &config)
{
    return isHtmlText(text, config.value(latin1(kConfigHtmlCheckRegex), latin1(kDefaultHtmlCheckPattern)));
}

WebContentBases webContentBases(HostState &hosts, const QString &language, const QString &officialWeb)
{
    WebContentBases bases;
    // Socket mode without a fastest host leaves apiHost empty, which makes resolveBases fall back
    // to the official site.
    if (hosts.apiMode() == QLatin1String(socketApiMode))
        bases.apiHost = fastestHttpHost(hosts).value_or(QString());
    else
        bases.apiHost = hosts.chosenHost();
    bases.officialWeb = officialWeb;
    bases.language = language;
    return bases;
}

} // namespace vx
