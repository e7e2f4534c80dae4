#include "screens/home/home_search_bar_state.h"

#include "core/latin1.h"

#include <QRegularExpression>
#include <QUrl>

namespace vx {

namespace {

// An absolute web address as typed; other schemes (files, local programs) are not opened
// from a search field.
bool isWebAddress(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

bool looksLikeHost(const QString &text, const QString &pattern)
{
    if (text.isEmpty() || pattern.isEmpty())
        return false;
    const QRegularExpression expression(pattern);
    return expression.isValid() && expression.match(text).hasMatch();
}

QString searchInputAddress(const QString &text, const std::optional<QString> &urlPattern,
                           const QString &webSearchAddress)
{
    if (isWebAddress(text))
        return text;
    if (looksLikeHost(text, urlPattern.value_or(latin1(kDefaultHostPattern)))) {
        const QString address = QStringLiteral("https://") + text;
        if (isWebAddress(address))
            return address;
    }
    // Encoded, so that "&", "#" or "+" stay part of the words searched for.
    return webSearchAddress + QString::fromLatin1(QUrl::toPercentEncoding(text));
}

HomeSearchBarState::HomeSearchBarState(HomeConfig &config, HomeLinks &links, QObject *parent)
    : QObject(parent), m_config(config), m_links(links)
{
}

bool HomeSearchBarState::looksLikeHost(const QString &text) const
{
    return vx::looksLikeHost(text, m_config.configValue(latin1(kConfigUrlRegex)).value_or(latin1(kDefaultHostPattern)));
}

void HomeSearchBarState::openSearchInput(const QString &text)
{
    m_links.openTypedAddress(
        searchInputAddress(text, m_config.configValue(latin1(kConfigUrlRegex)), m_config.webSearchAddress()),
        QStringLiteral("launch_url"));
}

} // namespace vx
