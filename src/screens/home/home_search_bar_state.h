#pragma once

#include "screens/home/home_ports.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vx {

// The configuration's pattern of a host name, and the one used without it.
inline constexpr auto kConfigUrlRegex = "url_regex";
inline constexpr auto kDefaultHostPattern =
    "^(?:(?:[a-zA-Z0-9-]+\\.)+[a-zA-Z]{2,}|(?:\\d{1,3}\\.){3}\\d{1,3})(?::[0-9]{1,5})?(?:\\/[^\\s]*)?(?:\\?[^\\s]*)?(?:#[^\\s]*)?$";

// Whether text looks like a host name or address: pattern finds a match in it. An empty text or
// an empty (or broken) pattern matches nothing.
bool looksLikeHost(const QString &text, const QString &pattern);

// Where a search bar's text leads: a typed web address (http or https only) as typed, a host
// name behind "https://", anything else to the web search with the words as its query.
// urlPattern: the configured host pattern, none for the built-in one.
QString searchInputAddress(const QString &text, const std::optional<QString> &urlPattern,
                           const QString &webSearchAddress);

// The home screen's search bar: what the user types opens as a web address or a web search.
class HomeSearchBarState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home screen's state makes its search bar")

public:
    HomeSearchBarState(HomeConfig &config, HomeLinks &links, QObject *parent = nullptr);

    bool looksLikeHost(const QString &text) const;
    // Opens the typed text.
    Q_INVOKABLE void openSearchInput(const QString &text);

private:
    HomeConfig &m_config;
    HomeLinks &m_links;
};

} // namespace vx
