/*
 * Builds the texts, menu entries and icon template of the tray from values passed in, without
 * keeping any state. The status line is made first; the menu then shows it as a disabled entry and
 * the tooltip includes it. Region names and the tooltip have fallbacks for when a translation is
 * missing.
 */
#include "desktop/tray_menu.h"

#include "core/translation.h"

namespace vx {

namespace {

// Not in the shipped tables: a server table may carry it; without it the tooltip is composed.
inline constexpr auto kTrayTooltipKey = "tray_tooltip";
// The {{source}} placeholder stays in the result and is left to whoever resolves the template; a
// verified tunnel gives "assets/images/alias/{{source}}/app_icon_check.png".
inline constexpr auto kTrayIconTemplate = "assets/images/alias/{{source}}/app_icon";

TrayMenuItem item(int id, const QString &label, bool disabled = false)
{
    return TrayMenuItem{id, TrayMenuItem::Kind::Normal, label, disabled};
}

TrayMenuItem separator()
{
    return TrayMenuItem{TraySeparatorItem, TrayMenuItem::Kind::Separator, QString(), true};
}

// The location code of a region id: its part before the first "_", lower-cased.
QString locationCodeOf(const QString &region)
{
    // For example "US_West_2" gives "us"; an id without "_" is lower-cased as a whole.
    return region.section(QLatin1Char('_'), 0, 0).toLower();
}

} // namespace

QList<TrayMenuItem> initialTrayMenu()
{
    return {item(TrayShowItem, QStringLiteral("Show")), item(TrayHideItem, QStringLiteral("Hide")), separator(),
            item(TrayQuitItem, QStringLiteral("Quit"))};
}

QString trayStatusLine(const Translator &texts, const TrayConnection &connection)
{
    if (!connection.connected)
        return texts.translate(QStringLiteral("tray_status_disconnected"));
    // The keys go from the most specific to the plainest. Connected with two checks running and
    // the internet unverified gives validating, unverified, connected; a verified tunnel with no
    // check running leaves only the last, which is always there.
    QStringList keys;
    if (connection.runningChecks > 0)
        keys << QString::fromLatin1(trKey("tray_status_validating"));
    if (!connection.tunneled || connection.internetState != VpnController::InternetState::Verified)
        keys << QString::fromLatin1(trKey("tray_status_internet_unverified"));
    keys << QString::fromLatin1(trKey("tray_status_connected"));
    return texts.translateFirstOf(keys, TrOptions{QString(), QString(), {{QStringLiteral("region"), connection.regionLabel}}});
}

QList<TrayMenuItem> trayMenu(const Translator &texts, const QString &statusLine, bool windowVisible)
{
    QList<TrayMenuItem> menu{item(TrayStatusItem, statusLine, true), separator(),
                             item(TrayShowItem, texts.translate(QStringLiteral("tray_show")))};
    if (windowVisible)
        menu << item(TrayHideItem, texts.translate(QStringLiteral("tray_hide")));
    menu << separator() << item(TrayQuitItem, texts.translate(QStringLiteral("tray_quit")));
    return menu;
}

QString trayToolTip(const Translator &texts, const QString &appName, const QString &statusLine)
{
    const QString text = texts.translate(QString::fromLatin1(kTrayTooltipKey),
                            TrOptions{QStringLiteral(""), QString(),
                                      {{QStringLiteral("app_name"), appName},
                                       {QStringLiteral("connection_status"), statusLine}}});
    if (!text.isEmpty())
        return text;
    // App name "Demo" and status "Connected" give "Demo ( Connected )".
    return appName + QStringLiteral(" ( ") + statusLine + QStringLiteral(" )");
}

QString trayIconTemplate(bool tunneled, VpnController::InternetState internetState)
{
    // The internet state counts only while the tunnel is on, so a leftover verified state cannot
    // put the check mark on the icon.
    const bool verified = tunneled && internetState == VpnController::InternetState::Verified;
    return QString::fromLatin1(kTrayIconTemplate) + (verified ? QStringLiteral("_check") : QString())
           + QStringLiteral(".png");
}

QString trayRegionLabel(const Translator &texts, const QString &region, const QJsonObject &regionNames)
{
    if (region.isEmpty())
        return {};
    const QString code = locationCodeOf(region);
    // The full id wins over its location code: "de_fra" is tried before "de". A missing, empty or
    // non-text entry gives an empty string here and moves the search on, finally to the
    // translations in the same order.
    for (const QString &key : {region, code}) {
        const QString name = regionNames.value(key).toString();
        if (!name.isEmpty())
            return name;
    }
    const QString translated = texts.translateFirstOf({region, code}, TrOptions{QStringLiteral(""), {}, {}});
    return translated.isEmpty() ? region : translated;
}

} // namespace vx
