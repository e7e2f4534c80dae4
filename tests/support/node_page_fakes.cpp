#include "support/node_page_fakes.h"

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

void FakeCatalog::add(const NodePtr &node)
{
    (node->disable ? disabled : enabled).append(node->type.value_or(QString()), node->region.value_or(QString()), node);
}

QCoro::Task<> FakeCatalog::refreshNodes(std::optional<std::chrono::milliseconds>)
{
    ++refreshes;
    if (journal)
        journal->append(QStringLiteral("nodes"));
    const auto gate = refreshGate;
    co_await gate->wait();
}

QCoro::Task<> FakeCatalog::clearNodeSelection()
{
    ++clears;
    chosen.reset();
    Q_EMIT changes.changed();
    co_return;
}

QCoro::Task<> FakeTester::selectRegion(QString type, QString region, QList<NodePtr> nodes, bool silent)
{
    QStringList ids;
    for (const NodePtr &node : nodes)
        ids.append(node->id.value_or(QString()));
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

} // namespace vx::test
