/*
 * Supplies the node screens with in-memory data and records what they ask for. makeNode() builds
 * entries, FakeCatalog::add() files them by type and region, and FakeNodeScreens hands its member
 * fakes to the page states it creates. Refreshes and region tests wait on latches, so a test can
 * hold them midway, and a journal shared between fakes shows the order of refreshes and tours.
 */
#include "support/node_page_fakes.h"

#include "screens/nodes/nodes_page_state.h"
#include "screens/shared/region_panel_state.h"
#include "screens/nodes/region_select_page_state.h"

#include "core/locale_model.h"
#include "platform/country_flags.h"

#include <QJSEngine>

namespace vx::test {

NodePtr makeNode(const QString &id, const QString &region, const QString &type, bool disabled,
                 const QString &provider)
{
    auto node = std::make_shared<Node>();
    node->id = id;
    node->name = id;
    node->host = id + QStringLiteral(".test");
    node->region = region;
    node->type = type;
    node->disable = disabled;
    if (!provider.isEmpty())
        node->provider = provider;
    return node;
}

QString FakeFlags::flagUrl(const QString &regionOrCode) const
{
    const QString code = NodeService::regionLocationCode(regionOrCode, true);
    if (!systemImages)
        return QStringLiteral("file:///flags/") + code + QStringLiteral(".png");
    const CountryFlagFiles files;
    const QString url = files.urlFor(QString::fromLatin1(kFlagAssetPrefix) + code + QStringLiteral(".png"));
    // When the country's flag has no URL, the flag.png asset is used instead, and its result is
    // returned even if that is empty too.
    return url.isEmpty() ? files.urlFor(QStringLiteral("assets/images/alias/pirn/flag.png")) : url;
}

QString FakeNodesLocale::translation(const QString &key) const
{
    // A text set by the test wins over the application's tables, even when it is empty.
    if (const auto it = texts.constFind(key); it != texts.cend())
        return *it;
    if (!appTables)
        return {};
    // This lookup just tests whether the current language's table has the key; a missing key gives
    // a null string instead of whatever translate() would make of it.
    const QString text = appTables->tables().value(lang).value(key);
    return text.isNull() ? QString() : appTables->translate(key);
}

void FakeCatalog::add(const NodePtr &node)
{
    (node->disable ? disabled : enabled).append(node->type.value_or(QString()), node->region.value_or(QString()), node);
}

QCoro::Task<> FakeCatalog::refreshNodes(std::optional<std::chrono::milliseconds>)
{
    ++refreshes;
    if (journal)
        journal->append(QStringLiteral("nodes"));
    // The copy keeps this refresh waiting on the latch it started with, even if the test puts a
    // new one in refreshGate meanwhile.
    const auto gate = refreshGate;
    co_await gate->wait();
}

QCoro::Task<> FakeCatalog::clearNodeSelection()
{
    ++clears;
    // The selection is dropped before the signal, so a listener that reads it back finds none.
    chosen.reset();
    Q_EMIT changes.changed();
    co_return;
}

QCoro::Task<> FakeTester::selectRegion(QString type, QString region, QList<NodePtr> nodes, bool silent)
{
    QStringList ids;
    for (const NodePtr &node : nodes)
        ids.append(node->id.value_or(QString()));
    // The call is recorded before the wait, so a test can inspect it while the gate is still
    // closed.
    calls.append(Call{type, region, ids, silent});
    const auto waitOn = gate;
    co_await waitOn->wait();
}

QCoro::Task<> FakeNodesHost::refreshConfig(std::chrono::milliseconds)
{
    if (journal)
        journal->append(QStringLiteral("config"));
    co_return;
}

void FakeNodesHost::showPageTour(const QString &page)
{
    tours.append(page);
    if (journal)
        journal->append(QStringLiteral("tour"));
}

QCoro::Task<bool> FakeNodesHost::confirmCountrySettings(const QString &, const QString &body, const QString &)
{
    dialogBodies.append(body);
    co_return dialogAnswer;
}

void FakeNodeScreens::fillLongList(int regionsPerType, const LocaleModel &appTables)
{
    static const QStringList codes{"us", "jp", "de", "gb", "fr", "sg", "nl", "ca", "au", "kr", "br", "in"};
    QJsonObject names;
    for (const QString type : {"free", "regular", "vip"}) {
        for (int i = 0; i < regionsPerType; ++i) {
            // Codes repeat after twelve and the number then goes up: index 13 takes code 1, "jp",
            // and number 13 / 12 + 1 = 2, giving "jp_2".
            const QString region = codes.at(i % codes.size()) + QStringLiteral("_%1").arg(i / codes.size() + 1);
            nodes.add(makeNode(QStringLiteral("%1-%2").arg(type).arg(i), region, type));
            if (i % 5 == 0)
                names.insert(region, QStringLiteral("A region with a rather long name that must wrap %1").arg(i));
        }
    }
    nodes.names.insert(QStringLiteral("en"), names);
    // "jp_1" comes from index 1, so it takes at least two regions per type to file it. For an
    // empty list value(0) gives a null pointer, and the selection stays as it was.
    const NodePtr chosen = nodes.enabled.value(QStringLiteral("free")).nodes(QStringLiteral("jp_1")).value(0);
    if (chosen)
        nodes.chosen = NodeSelection{QStringLiteral("free"), QStringLiteral("jp_1"), chosen};
    locale.country = QStringLiteral("de");
    flags.systemImages = true;
    // Only the address is kept, so the tables must outlive their use by this locale.
    locale.appTables = &appTables;
    host.config.insert(QStringLiteral("nodes_notice_bar"), QStringLiteral("A notice that is longer than the bar it scrolls in"));
}

namespace {
template<typename State>
State *owned(State *state)
{
    // Explicit C++ ownership keeps the QML engine from garbage-collecting the state. Its owner
    // deletes it, or the caller must if owner is null.
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}
} // namespace

NodesPageState *FakeNodeScreens::makeNodesPage(QObject *owner)
{
    return owned(new NodesPageState({nodes, account, locale, host, host, host, host}, owner));
}

RegionSelectPageState *FakeNodeScreens::makeRegionList(QObject *owner)
{
    return owned(new RegionSelectPageState({nodes, nodes, tester, flags, account, locale, host, host}, owner));
}

RegionPanelState *FakeNodeScreens::makeRegionPanel(QObject *owner)
{
    return owned(new RegionPanelState({nodes, nodes, tester, flags, account, locale, host, host}, owner));
}

} // namespace vx::test
