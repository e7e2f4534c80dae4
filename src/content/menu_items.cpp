/*
 * Turns loosely written menu entries, maps from configuration or built from a bare route name,
 * into maps with a resolved icon, title, target, colour, font size and visibility flag. Static
 * tables map the spellings of a route to a glyph, a title key or a configuration key, and the
 * first matching row wins. normalizeMenuItem drives the lookups and rewrites the map in place,
 * asking MenuSurroundings for what depends on the running app, such as texts, audience and
 * version. The default route lists supply names that normalizedItems can send down the same path.
 */
#include "content/menu_items.h"

#include "core/latin1.h"
#include "core/translation.h"

#include <QColor>

#include <initializer_list>

namespace vx {

namespace {

// The comparison is exact and case-sensitive, which is why the tables spell out camelCase,
// lower-case and hyphenated forms one by one.
bool isOneOf(const QString &value, std::initializer_list<const char *> forms)
{
    for (const char *form : forms) {
        if (value == QLatin1String(form))
            return true;
    }
    return false;
}

// An integer in decimal, or in hexadecimal with a "0x" prefix.
std::optional<qlonglong> integerText(const QString &value)
{
    bool ok = false;
    const QString trimmed = value.trimmed();
    // The prefix is cut off before parsing in base 16, so "0x1F" gives 31, while "1F" fails as
    // decimal. A leading zero does not mean octal: "010" is 10.
    const qlonglong number = trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                                 ? trimmed.mid(2).toLongLong(&ok, 16)
                                 : trimmed.toLongLong(&ok, 10);
    // Covers empty text, stray characters and numbers too large for 64 bits.
    if (!ok)
        return std::nullopt;
    return number;
}

// Has to stay an aggregate: brace initialisation then keeps the arrays behind the initializer_list
// alive as long as the table. With a constructor taking the list, they would be gone once the row
// was built. The same holds for TitleRow and LinkRow.
struct IconRow
{
    std::initializer_list<const char *> names;
    // An int, since some code points lie above 0xFFFF and do not fit one UTF-16 unit.
    int glyph;
    int altGlyph;
    bool altMirrored;
};

// Where both flavours share a glyph, the code point is simply repeated. A new spelling of a route
// has to be added to each table that should know it, since the tables are searched independently.
const IconRow kIconRows[] = {
    {{"storeFront", "storefront", "store-front"}, 0xE60C, 0xE60C, false},
    {{"country"}, 0xE3AC, 0xE3AC, false},
    {{"nodes", "nodesRegular", "nodesVip", "nodesregular", "nodesvip", "nodes-regular", "nodes-vip"}, 0xE3AC, 0xE3AC, false},
    {{"menu"}, 0xE3DC, 0xE669, true},
    {{"account"}, 0xE043, 0xE042, false},
    {{"accountManage", "accountmanage", "account-manage"}, 0xF085E, 0xF085E, false},
    {{"planUpgrade", "planupgrade", "plan-upgrade"}, 0xE694, 0xE694, false},
    {{"store", "storeVip", "storevip", "store-vip"}, 0xE59C, 0xF37D, false},
    {{"redeem"}, 0xE13E, 0xE13E, false},
    {{"share"}, 0xE593, 0xE45C, true},
    {{"shareHistory", "sharehistory", "share-history"}, 0xEF7A, 0xEF7A, false},
    {{"refer"}, 0xE4A3, 0xE5C6, false},
    {{"contact", "liveChat", "livechat", "live-chat"}, 0xE621, 0xE4A9, false},
    {{"faq"}, 0xF00CF, 0xF0B0, false},
    {{"topSites", "topsites", "top-sites"}, 0xE08F, 0xE08F, false},
    {{"setting"}, 0xE57F, 0xE581, false},
    {{"languages"}, 0xE366, 0xE366, false},
    {{"unbind"}, 0xF6A8, 0xF6A8, false},
    {{"about"}, 0xE33C, 0xE33D, false},
    {{"logout"}, 0xEAAC, 0xF88B, false},
    {{"login"}, 0xEAAB, 0xF88A, false},
    {{"repairNetwork", "repairnetwork", "repair-network"}, 0xE2F2, 0xE2F2, false},
    {{"notice"}, 0xE450, 0xE450, false},
    {{"toursReset", "tours-reset", "toursreset", "tourReset", "tour-reset", "tourreset"}, 0xE670, 0xE670, false},
    {{"telegram", "telegramGroup", "telegramgroup", "telegram-group"}, 0xF0586, 0xF0586, false},
    {{"website"}, 0xE6DD, 0xE6DD, false},
    {{"backupDomain", "backupdomain", "backup-domain"}, 0xE172, 0xF6DF, false},
    {{"featureRequest", "featurerequest", "feature-request"}, 0xE37B, 0xE37B, false},
    {{"bugReport", "bugreport", "bug-report"}, 0xE115, 0xE115, false},
};

struct TitleRow
{
    std::initializer_list<const char *> routes;
    const char *key;
};

// Routes without a row keep their own name as title key; "refer" is decided in menuTitleKey before
// this table is searched.
const TitleRow kTitleRows[] = {
    {{"nodes", "nodesRegular", "nodesVip", "nodesregular", "nodesvip", "nodes-regular", "nodes-vip"}, trKey("menu_nodes")},
    {{"menu"}, trKey("menu_menu")},
    {{"account"}, trKey("menu_account")},
    {{"accountManage", "accountmanage", "account-manage"}, trKey("menu_account_manage")},
    {{"planUpgrade", "planupgrade", "plan-upgrade"}, trKey("menu_plan_upgrade")},
    {{"store", "storeVip", "storevip", "store-vip"}, trKey("menu_plan")},
    {{"redeem"}, trKey("menu_redeem")},
    {{"share"}, trKey("menu_share")},
    {{"shareHistory", "sharehistory", "share-history"}, trKey("menu_history")},
    {{"contact"}, trKey("menu_contact")},
    {{"faq"}, trKey("menu_faq")},
    {{"topSites", "topsites", "top-sites"}, trKey("menu_top_sites")},
    {{"setting"}, trKey("menu_settings")},
    {{"languages"}, trKey("menu_language")},
    {{"country"}, trKey("menu_country")},
    {{"unbind"}, trKey("menu_device_unbind")},
    {{"about"}, trKey("menu_about")},
    {{"notice"}, trKey("notice_contact_title")},
    {{"toursReset", "tours-reset", "toursreset", "tourReset", "tour-reset", "tourreset"}, trKey("tours_reset")},
    {{"repairNetwork"}, trKey("repair_network")},
    {{"liveChat", "livechat", "live-chat"}, trKey("online_support")},
    {{"telegram"}, trKey("contact_telegram")},
    {{"telegramGroup", "telegramgroup", "telegram-group"}, trKey("contact_telegram_group")},
    {{"website"}, trKey("contact_website")},
    {{"backupDomain", "backupdomain", "backup-domain"}, trKey("backup_domain")},
    {{"featureRequest", "featurerequest", "feature-request"}, trKey("menu_feature_request")},
    {{"bugReport", "bugreport", "bug-report"}, trKey("menu_bug_report")},
};

struct LinkRow
{
    std::initializer_list<const char *> routes;
    const char *configKey;
};

// A route listed here has its target replaced by a configured link in normalizeMenuItem; its icon
// and title still come from the route name.
const LinkRow kContactLinks[] = {
    {{"liveChat", "livechat", "live-chat"}, "live_chat_link"},
    {{"telegram"}, "contact_telegram"},
    {{"telegramGroup", "telegramgroup", "telegram-group"}, "contact_telegram_group"},
    {{"website"}, "contact_website"},
    {{"featureRequest", "featurerequest", "feature-request"}, "feature_request_link"},
    {{"bugReport", "bugreport", "bug-report"}, "bug_report_link"},
};

void setIcon(QVariantMap &item, const std::optional<MenuGlyph> &glyph)
{
    // Cleared first, so that a flag already in the map cannot outlive a change to an unmirrored
    // glyph or to none.
    item.remove(QLatin1String(menukey::kIconMirrored));
    if (!glyph) {
        item.remove(QLatin1String(menukey::kIcon));
        return;
    }
    item.insert(QLatin1String(menukey::kIcon), glyph->codePoint);
    if (glyph->mirrored)
        item.insert(QLatin1String(menukey::kIconMirrored), true);
}

// A single word becomes a one-element list.
QVariantList wordList(const QVariant &value)
{
    // A plain string must not reach toList(), which would give an empty list for it and lose the
    // word.
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
        return value.toList();
    return {value};
}

} // namespace

// Names are tried before numbers. Only the alternative flavour can yield a mirrored glyph: "menu"
// gives 0xE3DC unmirrored, or 0xE669 mirrored.
std::optional<MenuGlyph> menuIcon(const QString &name, bool altFlavor)
{
    for (const IconRow &row : kIconRows) {
        if (isOneOf(name, row.names))
            return altFlavor ? MenuGlyph{row.altGlyph, row.altMirrored} : MenuGlyph{row.glyph, false};
    }
    const std::optional<qlonglong> number = integerText(name);
    // Accepts 1 up to the last Unicode code point, so the narrowing to int loses nothing. "0xE60C"
    // and "58892" name the same glyph.
    if (number && *number > 0 && *number <= 0x10FFFF)
        return MenuGlyph{int(*number), false};
    return std::nullopt;
}

QString menuTitleKey(const QString &route, const Translator &texts)
{
    if (route == QLatin1String("refer")) {
        const QString refer = latin1(trKey("refer_app_title"));
        const QString shown = texts.translate(refer);
        // An empty result or the key itself counts as no translation, and the other key is used
        // instead.
        return shown.isEmpty() || shown == refer ? latin1(trKey("computer_refer_mobile")) : refer;
    }
    for (const TitleRow &row : kTitleRows) {
        if (isOneOf(route, row.routes))
            return latin1(row.key);
    }
    return route;
}

std::optional<QString> contactLinkKey(const QString &route)
{
    for (const LinkRow &row : kContactLinks) {
        if (isOneOf(route, row.routes))
            return latin1(row.configKey);
    }
    return std::nullopt;
}

// An empty list matches nobody, so an empty exclude list hides nothing while an empty include list
// hides the item.
bool isAnyAudienceMatch(const QVariantList &words, const MenuSurroundings &around)
{
    for (const QVariant &word : words) {
        if (around.isAudienceMatch(word))
            return true;
    }
    return false;
}

// Expects a raw item, not its own output: there the icon is already a number, which would lose its
// mirroring, and the colour is a QColor, which would no longer parse as an integer and be dropped.
void normalizeMenuItem(QVariantMap &item, const MenuSurroundings &around)
{
    using namespace menukey;
    // The copy keeps the original name for the lookups and the "menu" check below, after the map's
    // route may have become a link.
    const QString route = item.value(QLatin1String(kRoute)).toString();
    item.insert(QLatin1String(kRoute), route);

    const bool iconConfigured = item.contains(QLatin1String(kIcon));
    std::optional<MenuGlyph> glyph =
        menuIcon(iconConfigured ? item.value(QLatin1String(kIcon)).toString() : route, around.altFlavor());
    // A configured icon that is neither a known name nor a valid number falls back to the icon of
    // the route.
    if (!glyph && iconConfigured)
        glyph = menuIcon(route, around.altFlavor());
    setIcon(item, glyph);

    // Presence decides, not content: a configured empty title is not replaced by the default one.
    const QString title = item.contains(QLatin1String(kTitle)) ? item.value(QLatin1String(kTitle)).toString()
                                                               : menuTitleKey(route, around.texts());
    item.insert(QLatin1String(kTitle), around.fillPlaceholders(title));

    if (const std::optional<QString> linkKey = contactLinkKey(route)) {
        // Without a configured link the route name stays as the target.
        item.insert(QLatin1String(kRoute), around.configText(*linkKey).value_or(route));
        item.insert(QLatin1String(kExternal), true);
    }

    if (item.contains(QLatin1String(kColor))) {
        // The top byte is alpha: "0x80FF0000" is half-transparent red, and "0xFF0000" is fully
        // transparent. Such values can exceed a signed 32-bit int, hence the 64-bit parse.
        // Unusable text removes the key.
        const std::optional<qlonglong> argb = integerText(item.value(QLatin1String(kColor)).toString());
        if (argb && *argb >= 0 && *argb <= 0xFFFFFFFFLL)
            item.insert(QLatin1String(kColor), QColor::fromRgba(QRgb(*argb)));
        else
            item.remove(QLatin1String(kColor));
    }
    if (item.contains(QLatin1String(kFontSize))) {
        bool ok = false;
        const double size = item.value(QLatin1String(kFontSize)).toString().trimmed().toDouble(&ok);
        if (ok && qIsFinite(size))
            item.insert(QLatin1String(kFontSize), size);
        else
            item.remove(QLatin1String(kFontSize));
    }

    // Tests the title after placeholders were filled in, so it must follow that step.
    bool excluded = item.value(QLatin1String(kTitle)).toString().isEmpty() || route == QLatin1String("menu");
    if (item.contains(QLatin1String(kExclude))) {
        const QVariantList words = wordList(item.value(QLatin1String(kExclude)));
        item.insert(QLatin1String(kExclude), words);
        excluded = excluded || isAnyAudienceMatch(words, around);
    }
    if (item.contains(QLatin1String(kInclude))) {
        const QVariantList words = wordList(item.value(QLatin1String(kInclude)));
        item.insert(QLatin1String(kInclude), words);
        // Include narrows and never overrides: an item matching both lists stays excluded.
        excluded = excluded || !isAnyAudienceMatch(words, around);
    }
    excluded = excluded
               || around.isVersionOutOfRange(item.value(QLatin1String(kMaxVersion)).toString(),
                                             item.value(QLatin1String(kMinVersion)).toString());
    // The flag is computed afresh, so an incoming value has no effect. It is present only when
    // true.
    item.remove(QLatin1String(kExcluded));
    if (excluded)
        item.insert(QLatin1String(kExcluded), true);
}

// The outer list holds the sections in order, the inner ones their routes. In review mode the
// second section is just "store".
QList<QStringList> defaultSideSectionRoutes(bool reviewMode)
{
    QStringList second{latin1("store")};
    if (!reviewMode)
        second << latin1("redeem");
    return {{latin1("account")}, second, {latin1("share"), latin1("refer")},
            {latin1("contact"), latin1("topSites"), latin1("setting"), latin1("about")}};
}

QStringList defaultContactRoutes()
{
    return {latin1("notice"),        latin1("toursReset"),  latin1("faq"),        latin1("liveChat"),
            latin1("telegram"),      latin1("telegramGroup"), latin1("website"),  latin1("backupDomain"),
            latin1("featureRequest"), latin1("bugReport")};
}

// Excluded items stay in the result, flagged, so it has one entry per route in the same order, and
// the caller has to check the flag.
QVariantList normalizedItems(const QStringList &routes, const MenuSurroundings &around)
{
    QVariantList items;
    for (const QString &route : routes) {
        QVariantMap item{{QLatin1String(menukey::kRoute), route}};
        normalizeMenuItem(item, around);
        items.append(item);
    }
    return items;
}

} // namespace vx
