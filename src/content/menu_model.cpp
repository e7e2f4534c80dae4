/*
 * Keeps three menu lists, replacing each as a whole when its asynchronous load ends. A load parses
 * the configured JSON, normalises the items, asks the link checker about some of them, drops what
 * should not show, then assigns the list and emits changed. Each list has its own load counter,
 * and a shared alive flag tells a resumed coroutine whether the model still exists. Side and
 * contact menus fall back to built-in items when the configuration is unusable, while the app bar
 * falls back to an empty list.
 */
#include "content/menu_model.h"

#include "core/async.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace vx {

namespace {

bool isTrue(const QVariantMap &item, const char *key)
{
    return item.value(QLatin1String(key)).toBool();
}

// The items that stay on a list: neither excluded nor, where asked, with a link that cannot open.
QVariantList kept(const QVariantList &items, bool dropInvalid)
{
    QVariantList result;
    for (const QVariant &value : items) {
        const QVariantMap item = value.toMap();
        if (isTrue(item, menukey::kExcluded))
            continue;
        // Only a "valid_route" that is present and false drops the item. An item that was never
        // checked has no such key and stays.
        if (dropInvalid && item.contains(QLatin1String(menukey::kValidRoute)) && !isTrue(item, menukey::kValidRoute))
            continue;
        result.append(item);
    }
    return result;
}

// The JSON list of a configured value; none when it is not one.
std::optional<QVariantList> jsonList(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // "[]" passes and gives an empty list, which empties the menu, while broken JSON or an object
    // gives none and leads to the fallback.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.toVariant().toList();
}

std::optional<QString> configured(const MenuSurroundings &around, const char *key)
{
    return around.configText(QString::fromLatin1(key));
}

} // namespace

MenuModel::MenuModel(const MenuSurroundings &around, MenuLinkCheck &links, QObject *parent)
    : QObject(parent), m_around(around), m_links(links)
{
    // Fills two lists at once, before any load. No link check has run on these items yet, and the
    // app bar stays empty until its load ends.
    m_side = defaultSections();
    m_contact = normalizedItems(defaultContactRoutes(), m_around);
}

// Running loads hold their own copy of the pointer, so they can still read the flag after the
// model's members are gone.
MenuModel::~MenuModel()
{
    *m_alive = false;
}

QVariantList MenuModel::defaultSections() const
{
    QVariantList sections;
    // The QVariant wrapper keeps a section nested; appending the bare list would splice its items
    // into the outer one.
    for (const QStringList &routes : defaultSideSectionRoutes(m_around.reviewMode()))
        sections.append(QVariant(kept(normalizedItems(routes, m_around), false)));
    return sections;
}

void MenuModel::buildHomeMenus()
{
    // Every load emits changed by itself, so the three lists can be replaced at different moments.
    startDetached(loadAppBarMenus(configured(m_around, kConfigAppBarMenus)));
    startDetached(loadMenuRegions(configured(m_around, kConfigMenuRegions)));
    startDetached(loadContactMenus(configured(m_around, kConfigContactMenus)));
}

// Takes the item by value, since it must outlive the suspension. Members are used only before the
// first wait, so a check that ends late does not touch the model.
QCoro::Task<QVariantMap> MenuModel::checkLink(QVariantMap item)
{
    using namespace menukey;
    const QString route = item.value(QLatin1String(kRoute)).toString();
    // Anything but a real false counts as external, even the text "false".
    if (item.contains(QLatin1String(kExternal)) && item.value(QLatin1String(kExternal)) != QVariant(false)) {
        QCoro::Task<bool> check = m_links.canOpenLink(route);
        item.insert(QLatin1String(kValidRoute), co_await std::move(check));
    }
    if (!item.contains(QLatin1String(kIcon))) {
        // An external item already has its answer here, so the system is not asked twice for one
        // route.
        if (!item.contains(QLatin1String(kValidRoute))) {
            QCoro::Task<bool> check = m_links.canOpenLink(route);
            item.insert(QLatin1String(kValidRoute), co_await std::move(check));
        }
        if (isTrue(item, kValidRoute))
            item.insert(QLatin1String(kIcon), kLinkGlyph);
    }
    co_return item;
}

QCoro::Task<QVariantMap> MenuModel::prepareMenuItem(QVariantMap item)
{
    // Must come before the check, which reads the final route and whether an icon was found.
    normalizeMenuItem(item, m_around);
    QCoro::Task<QVariantMap> checked = checkLink(std::move(item));
    co_return co_await std::move(checked);
}

QCoro::Task<std::optional<QVariantList>> MenuModel::preparedList(QVariantList elements, bool requireMaps)
{
    // Every item is prepared at once; the list is whole only once all are done.
    std::vector<QCoro::Task<QVariantMap>> running;
    running.reserve(size_t(elements.size()));
    for (const QVariant &element : elements) {
        // With requireMaps one wrong element voids the list: [{...}, "x"] gives none, not a list
        // of one item.
        if (element.typeId() != QMetaType::QVariantMap) {
            if (requireMaps)
                co_return std::nullopt;
            continue;
        }
        running.push_back(prepareMenuItem(element.toMap()));
    }
    QVariantList items;
    // Awaiting in list order keeps the configured order, whichever check ends first.
    for (QCoro::Task<QVariantMap> &task : running)
        items.append(co_await std::move(task));
    co_return items;
}

QCoro::Task<QVariantList> MenuModel::defaultContacts()
{
    std::vector<QCoro::Task<QVariantMap>> running;
    // The items are already normalised, so they go straight to checkLink.
    for (const QVariant &item : normalizedItems(defaultContactRoutes(), m_around))
        running.push_back(checkLink(item.toMap()));
    QVariantList items;
    for (QCoro::Task<QVariantMap> &task : running)
        items.append(co_await std::move(task));
    co_return kept(items, true);
}

QCoro::Task<std::optional<QVariantList>> MenuModel::configuredList(std::optional<QString> configuredText)
{
    const std::optional<QVariantList> list = configuredText ? jsonList(*configuredText) : std::nullopt;
    if (!list)
        co_return std::nullopt;
    QCoro::Task<std::optional<QVariantList>> preparing = preparedList(*list, true);
    const std::optional<QVariantList> prepared = co_await std::move(preparing);
    if (!prepared)
        co_return std::nullopt;
    co_return kept(*prepared, true);
}

QCoro::Task<> MenuModel::loadAppBarMenus(std::optional<QString> configuredText)
{
    const quint64 load = ++m_appBarLoads;
    const std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<std::optional<QVariantList>> preparing = configuredList(std::move(configuredText));
    const std::optional<QVariantList> items = co_await std::move(preparing);
    // The flag is tested first because the counter is itself a member of the model.
    if (!*alive || load != m_appBarLoads)
        co_return;
    m_appBar = items.value_or(QVariantList());
    Q_EMIT changed();
}

QCoro::Task<> MenuModel::loadContactMenus(std::optional<QString> configuredText)
{
    const quint64 load = ++m_contactLoads;
    const std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<std::optional<QVariantList>> preparing = configuredList(std::move(configuredText));
    std::optional<QVariantList> items = co_await std::move(preparing);
    if (!*alive)
        co_return;
    // The fallback waits a second time, so the flag has to be tested again after it.
    if (!items) {
        QCoro::Task<QVariantList> defaults = defaultContacts();
        items = co_await std::move(defaults);
        if (!*alive)
            co_return;
    }
    // If load 1 ends after load 2 has started, 1 differs from the counter's 2 and its result is
    // dropped.
    if (load != m_contactLoads)
        co_return;
    m_contact = *items;
    Q_EMIT changed();
}

QCoro::Task<> MenuModel::loadMenuRegions(std::optional<QString> configuredText)
{
    const quint64 load = ++m_sideLoads;
    const std::shared_ptr<bool> alive = m_alive;
    QVariantList sections;
    const std::optional<QVariantList> list = configuredText ? jsonList(*configuredText) : std::nullopt;
    if (list) {
        std::vector<QCoro::Task<std::optional<QVariantList>>> running;
        for (const QVariant &element : *list) {
            // An element that is not a list is an empty section.
            const QVariantList section =
                element.typeId() == QMetaType::QVariantList ? element.toList() : QVariantList();
            running.push_back(preparedList(section, true));
        }
        bool whole = true;
        // The loop goes on after a bad section, so each started task is still awaited.
        for (auto &task : running) {
            const std::optional<QVariantList> section = co_await std::move(task);
            if (!section) {
                whole = false;
                continue;
            }
            // Items whose link cannot open stay, shown disabled.
            const QVariantList items = kept(*section, false);
            if (!items.isEmpty())
                sections.append(QVariant(items));
        }
        if (!*alive)
            co_return;
        // One bad section replaces the whole side menu with the default; good sections are not
        // mixed with built-in ones.
        if (!whole)
            sections = defaultSections();
    } else {
        sections = defaultSections();
    }
    if (load != m_sideLoads)
        co_return;
    m_side = sections;
    Q_EMIT changed();
}

} // namespace vx
