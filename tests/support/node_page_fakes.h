#pragma once

#include "core/async.h"
#include "screens/nodes/node_page_services.h"
#include "screens/shared/nodes_ports.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QVariantMap>

#include <memory>

namespace vx::test {

// A node built from its id, region and type; disabled and provider on request.
NodePtr makeNode(const QString &id, const QString &region, const QString &type = QStringLiteral("free"),
                 bool disabled = false, const QString &provider = {});

// A signal every fake below fires when the test changes it.
class FakeChanges : public QObject
{
    Q_OBJECT
public:
    QMetaObject::Connection listen(QObject *context, std::function<void()> listener)
    {
        return connect(this, &FakeChanges::changed, context, std::move(listener));
    }
Q_SIGNALS:
    void changed();
};

class FakeCatalog final : public NodeList, public NodeChoice
{
public:
    NodesByType enabled;
    NodesByType disabled;
    QHash<QString, int> weights;
    QHash<QString, QJsonObject> names;
    std::optional<NodeSelection> chosen;
    bool interactive = false;
    bool silent = false;
    bool inFlight = false;
    int refreshes = 0;
    int clears = 0;
    // Completes the refreshes when opened; open at first.
    std::shared_ptr<Latch> refreshGate = std::make_shared<Latch>();
    QStringList *journal = nullptr; // when set, refreshes are written to it
    FakeChanges changes;

    FakeCatalog() { refreshGate->open(); }
    // Files a node under its type and region, as the node list does.
    void add(const NodePtr &node);

    NodesByType enabledNodes() const override { return enabled; }
    NodesByType disabledNodes() const override { return disabled; }
    QHash<QString, int> regionWeights() const override { return weights; }
    QJsonObject regionNames(const QString &language) const override { return names.value(language); }
    std::optional<NodeSelection> selection() const override { return chosen; }
    bool interactiveTestRunning() const override { return interactive; }
    bool silentTestRunning() const override { return silent; }
    bool nodeListInFlight() const override { return inFlight; }
    QCoro::Task<> refreshNodes(std::optional<std::chrono::milliseconds> maxAge) override;
    QCoro::Task<> clearNodeSelection() override;
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override
    {
        return changes.listen(context, std::move(listener));
    }
};

class FakeTester final : public RegionTester
{
public:
    struct Call
    {
        QString type;
        QString region;
        QStringList nodeIds;
        bool silent;
    };
    QList<Call> calls;
    std::shared_ptr<Latch> gate = std::make_shared<Latch>(); // the tests end when it opens
    FakeTester() { gate->open(); }
    QCoro::Task<> selectRegion(QString type, QString region, QList<NodePtr> nodes, bool silent) override;
};

class FakeFlags final : public FlagImages
{
public:
    QStringList failed;
    bool systemImages = false; // the system's flags (and the brand flag) instead of made-up URLs
    QString flagUrl(const QString &regionOrCode) const override;
    void markFlagFailed(const QString &regionOrCode) override { failed.append(regionOrCode); }
};

class FakeNodesAccount final : public NodesAccount
{
public:
    bool user = true;
    bool newUser = false;
    bool admin = false;
    std::optional<QString> plan = QStringLiteral("free");
    bool orderEnabled = false;
    FakeChanges changes;

    bool hasUser() const override { return user; }
    bool isNewUser() const override { return newUser; }
    bool isAdminUser() const override { return admin; }
    std::optional<QString> planType() const override { return plan; }
    bool firstOrderEnabled() const override { return orderEnabled; }
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override
    {
        return changes.listen(context, std::move(listener));
    }
};

class FakeNodesLocale final : public NodesLocale
{
public:
    QString lang = QStringLiteral("en");
    QHash<QString, QString> texts;
    QString country;
    FakeChanges changes;

    const LocaleModel *appTables = nullptr; // the client's translation tables after the texts above

    QString language() const override { return lang; }
    QString translation(const QString &key) const override;
    QString manualCountry() const override { return country; }
    QString countryDisplayName(const QString &code) const override { return QStringLiteral("Land ") + code; }
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override
    {
        return changes.listen(context, std::move(listener));
    }
};

class FakeNodesHost final : public NodesConfig,
                            public PageTours,
                            public NodesNavigation,
                            public NodesEvents,
                            public NodesDialogs
{
public:
    QHash<QString, QString> config;
    QStringList *journal = nullptr; // the order of refreshes and tours, when set
    QList<QPair<QString, QString>> openedLinks;
    QList<QPair<QString, QVariantMap>> events;
    QList<QPair<QString, QVariantMap>> actions;
    QStringList tours;
    QStringList dialogBodies;
    bool dialogAnswer = false;

    QString configValue(const QString &key) const override { return config.value(key); }
    QCoro::Task<> refreshConfig(std::chrono::milliseconds maxAge) override;
    void showPageTour(const QString &page) override;
    void openLinkOrRoute(const QString &link, const QString &event) override { openedLinks.append({link, event}); }
    void logEvent(const QString &name, const QVariantMap &parameters) override { events.append({name, parameters}); }
    void dispatchAction(const QString &route, const QVariantMap &parameters) override
    {
        actions.append({route, parameters});
    }
    QCoro::Task<bool> confirmCountrySettings(const QString &title, const QString &body,
                                             const QString &confirmLabel) override;
};

// The node views over the fakes above, for view tests.
class FakeNodeScreens final : public NodePagesMaker
{
public:
    FakeCatalog nodes;
    FakeTester tester;
    FakeFlags flags;
    FakeNodesAccount account;
    FakeNodesLocale locale;
    FakeNodesHost host;

    // Many regions of every type, some grouped, long names among them, one selected; texts the
    // fakes do not hold come from appTables.
    void fillLongList(int regionsPerType, const LocaleModel &appTables);

    NodesPageState *makeNodesPage(QObject *owner) override;
    RegionSelectPageState *makeRegionList(QObject *owner) override;
    RegionPanelState *makeRegionPanel(QObject *owner) override;
};

} // namespace vx::test
