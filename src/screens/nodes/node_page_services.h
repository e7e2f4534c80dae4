/*
 * Declares the adapters that let the node views work without knowing the client's service classes,
 * and the factory that hands them out. The adapters cache nothing: a read reaches the service at
 * the moment of the call, and a view told of a change through onChanged reads again to get the new
 * values. Code that opens a view needs only NodePagesMaker, while NodePageServices is built once
 * from the services and supplies the adapters behind it.
 */
#pragma once

#include "screens/shared/nodes_ports.h"

#include <QObject>

namespace vx {

// Declarations are enough here, since this header uses these types only through references and
// pointers; code that calls their members needs the full definitions.
class AccessModel;
class ActionDispatcher;
class AnalyticsService;
class AppRouter;
class ConfigLoader;
class CountryChoice;
class CountryFlagFiles;
class DialogHost;
class LocaleModel;
class RegionSelection;
class NodesPageState;
class TourRequests;
class RegionPanelState;
class RegionSelectPageState;
class UserModel;

// Makes the node views' states, each living as long as its view (owner).
class NodePagesMaker
{
public:
    // Virtual so that an implementation can be deleted through this interface.
    virtual ~NodePagesMaker() = default;
    virtual NodesPageState *makeNodesPage(QObject *owner) = 0;
    virtual RegionSelectPageState *makeRegionList(QObject *owner) = 0;
    virtual RegionPanelState *makeRegionPanel(QObject *owner) = 0;
};

// The node service as the node views read it.
class NodeServiceCatalog final : public NodeList, public NodeChoice
{
public:
    explicit NodeServiceCatalog(NodeService &nodes) : m_nodes(nodes) {}
    NodesByType enabledNodes() const override;
    NodesByType disabledNodes() const override;
    QHash<QString, int> regionWeights() const override;
    QJsonObject regionNames(const QString &language) const override;
    std::optional<NodeSelection> selection() const override;
    bool interactiveTestRunning() const override;
    bool silentTestRunning() const override;
    bool nodeListInFlight() const override;
    // An empty maxAge is passed on as it is, which leaves the choice of an age limit to the node
    // service.
    QCoro::Task<> refreshNodes(std::optional<std::chrono::milliseconds> maxAge) override;
    QCoro::Task<> clearNodeSelection() override;
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override;

private:
    // Borrowed, not owned: the service must outlive this adapter.
    NodeService &m_nodes;
};

// Flags of the node state's codes: the country's image, the brand flag once a code failed.
class NodeServiceFlags final : public FlagImages
{
public:
    NodeServiceFlags(NodeService &nodes, const CountryFlagFiles &files) : m_nodes(nodes), m_files(files) {}
    // Callers need no fallback of their own, because a code without an image already resolves to
    // the brand flag.
    QString flagUrl(const QString &regionOrCode) const override;
    // The mark is kept in the node service and not in this object, so it is not lost when a view
    // closes.
    void markFlagFailed(const QString &regionOrCode) override;

private:
    NodeService &m_nodes;
    // Const because flags are only looked up here, never added.
    const CountryFlagFiles &m_files;
};

// Combines two models behind one account interface: facts about the user come from UserModel, and
// the first-order answer from AccessModel.
class UserModelNodesAccount final : public NodesAccount
{
public:
    UserModelNodesAccount(UserModel &user, AccessModel &access) : m_user(user), m_access(access) {}
    bool hasUser() const override;
    bool isNewUser() const override;
    bool isAdminUser() const override;
    // Empty without a user, so callers need not ask hasUser() first.
    std::optional<QString> planType() const override;
    // True from one enabled access upwards, false at zero.
    bool firstOrderEnabled() const override;
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override;

private:
    UserModel &m_user;
    AccessModel &m_access;
};

// Offers the language, the texts and the chosen country as one interface, with the country taken
// from CountryChoice and the rest from LocaleModel.
class LocaleNodesLocale final : public NodesLocale
{
public:
    LocaleNodesLocale(LocaleModel &locale, CountryChoice &countries) : m_locale(locale), m_countries(countries) {}
    QString language() const override;
    // Null when the current language has no such key. Test it with isNull() rather than isEmpty(),
    // since a text that is present but empty is a different case.
    QString translation(const QString &key) const override;
    QString manualCountry() const override;
    // Falls back as far as the upper-case code, so an unknown country still has something to show.
    QString countryDisplayName(const QString &code) const override;
    QMetaObject::Connection onChanged(QObject *context, std::function<void()> listener) override;

private:
    LocaleModel &m_locale;
    CountryChoice &m_countries;
};

// Configuration through the loader, pages and links through the dispatcher, the country dialog through the
// dialog host, events through analytics, the guided tour through the tour overlay; one object plays each role.
class NodeViewRoles final : public NodesConfig,
                               public PageTours,
                               public NodesNavigation,
                               public NodesEvents,
                               public NodesDialogs
{
public:
    NodeViewRoles(ConfigLoader &config, ActionDispatcher &actions, DialogHost &dialogs, AnalyticsService &analytics,
                  TourRequests &tours)
        : m_config(config), m_actions(actions), m_dialogs(dialogs), m_analytics(analytics), m_tours(tours)
    {
    }
    QString configValue(const QString &key) const override;
    QCoro::Task<> refreshConfig(std::chrono::milliseconds maxAge) override;
    void showPageTour(const QString &page) override;
    // Returns without waiting for the link to open. The event name travels with the link's
    // options.
    void openLinkOrRoute(const QString &link, const QString &event) override;
    void logEvent(const QString &name, const QVariantMap &parameters) override;
    void dispatchAction(const QString &route, const QVariantMap &parameters) override;
    // Gives true only when the dialog was confirmed.
    QCoro::Task<bool> confirmCountrySettings(const QString &title, const QString &body,
                                             const QString &confirmLabel) override;

private:
    // None of these is owned, so the services must outlive this object.
    ConfigLoader &m_config;
    ActionDispatcher &m_actions;
    DialogHost &m_dialogs;
    AnalyticsService &m_analytics;
    TourRequests &m_tours;
};

// The region test of the tunnel layer: every node probed, a random answering one selected.
class RegionSelectionTester final : public RegionTester
{
public:
    explicit RegionSelectionTester(RegionSelection &regions) : m_regions(regions) {}
    QCoro::Task<> selectRegion(QString type, QString region, QList<NodePtr> nodes, bool silent) override;

private:
    RegionSelection &m_regions;
};

// The node views' collaborators over the client's services.
class NodePageServices final : public NodePagesMaker
{
public:
    // Having reference members, this struct can only be created with every field bound. It may be
    // a temporary, because the adapters keep the services referred to and not the struct.
    struct Services
    {
        NodeService &nodes;
        UserModel &user;
        AccessModel &access;
        LocaleModel &locale;
        CountryChoice &countries;
        ConfigLoader &config;
        AppRouter &router;
        DialogHost &dialogs;
        AnalyticsService &analytics;
        RegionSelection &regions;
        const CountryFlagFiles &flagFiles;
        ActionDispatcher &actions;
        TourRequests &tours;
    };

    explicit NodePageServices(Services services);

    NodesPageState *makeNodesPage(QObject *owner) override;
    RegionSelectPageState *makeRegionList(QObject *owner) override;
    RegionPanelState *makeRegionPanel(QObject *owner) override;

private:
    // The states made above work through these members, and NodesPageState stores plain references
    // to them. This object must therefore outlive every state it has made.
    NodeServiceCatalog m_catalog;
    NodeServiceFlags m_flags;
    UserModelNodesAccount m_account;
    LocaleNodesLocale m_locale;
    NodeViewRoles m_host;
    RegionSelectionTester m_tester;
};

} // namespace vx
