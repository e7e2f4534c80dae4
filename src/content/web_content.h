#pragma once

#include <QJsonValue>
#include <QString>

namespace vx {

class HostState;
class ConfigValues;

// Server contents (adverts, FAQ, top sites, tours) are written relative to the API host's
// web-content proxy or to the official web site.
//
//   webContentUrl(value, bases, mode)  the value with its references made absolute
//   htmlTextContent(fragment)          the text of an HTML fragment: tags dropped, entities decoded
//   isHtmlText(text, pattern|config)   whether a text is HTML ("html_check_regex" or a closing tag)
//   webContentBases(hosts, language, officialWeb)   the bases of this moment (chosen or fastest host)

// Configuration key of the pattern that marks a text as HTML.
inline constexpr auto kConfigHtmlCheckRegex = "html_check_regex";
// The built-in pattern: any closing tag.
inline constexpr auto kDefaultHtmlCheckPattern = R"(</("[^"]*"|'[^']*'|[^'">])*>)";

struct WebContentBases
{
    QString apiHost;      // A: empty when no host is known
    QString officialWeb;  // the configured official site, as configured; empty when none
    QString language;     // the current language ("zh_hans")
};

struct WebContentMode
{
    bool html = false;            // rewrite href/src attributes of HTML instead of one address
    bool useOfficialWeb = true;   // page links to the official site rather than the proxy
};

// A feed value as text: text as it is, a number or a bool written out, anything else empty.
QString feedValueText(const QJsonValue &value);

// Without any base (no host, no official site) relative references stay relative.
QString webContentUrl(const QString &value, const WebContentBases &bases, WebContentMode mode = {});
// A feed value: text as above, another value as its text, null (or missing) as a null text.
QString webContentUrl(const QJsonValue &value, const WebContentBases &bases, WebContentMode mode = {});

QString htmlTextContent(const QString &fragment);
// A feed value's text content; null (or missing) gives an empty text.
QString htmlTextContent(const QJsonValue &value);

// The pattern is searched case-sensitively; an empty or invalid pattern marks nothing.
bool isHtmlText(const QString &text, const QString &pattern);
// With the configured pattern, else the built-in one.
bool isHtmlText(const QString &text, const ConfigValues &config);

// A: the fastest probed HTTP host in socket mode, else the chosen host.
WebContentBases webContentBases(HostState &hosts, const QString &language, const QString &officialWeb);

} // namespace vx
