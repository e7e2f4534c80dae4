#include "screens/home/home_search_bar_state.h"

#include "core/latin1.h"
#include "core/web_address.h"

#include <QRegularExpression>
#include <QUrl>

namespace vx {

namespace {

// An absolute web address as typed; other schemes (files, local programs) are not opened
// from a search field.
bool isTypedWebAddress(const QString &text)
{
    return isWebAddress(QUrl(text, QUrl::StrictMode));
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
    if (isTypedWebAddress(text))
        return text;
    if (looksLikeHost(text, urlPattern.value_or(latin1(kDefaultHostPattern)))) {
        const QString address = QStringLiteral("https://") + text;
        if (isTypedWebAddress(address))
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
    // Nothing typed, nothing to look for (the search button pressed on an empty field).
    if (text.trimmed().isEmpty())
        return;
    m_links.openTypedAddress(
        searchInputAddress(text, m_config.configValue(latin1(kConfigUrlRegex)), m_config.webSearchAddress()),
        QStringLiteral("launch_url"));
}

} // namespace vx
