#pragma once

#include "ui/page_state.h"
#include "core/translation.h"
#include "screens/shared/nodes_ports.h"
#include "screens/nodes/region_select_page_state.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace vx {

// The nodes page's configuration keys and event.
inline constexpr auto kConfigNodesNoticeBar = "nodes_notice_bar";
inline constexpr auto kConfigNodesNoticeBarLink = "nodes_notice_bar_link";
inline constexpr auto kConfigCountryIconHidden = "country_icon_hidden";
inline constexpr auto kEventNodesNoticeBar = "launch_url_nodes_notice_bar";
inline constexpr auto kNodesTitleKey = trKey("nodes_title");

// The first tab the route opens: "regular" on the second, "vip" on the third.
int nodesInitialTab(const QString &type);
// Whether the country button hides for this country, by the "|"-separated codes of the
// configuration ("ALL" for everyone), compared in upper case.
bool countryButtonHidden(const QString &hiddenCodes, const QString &country);
// Whether the first tab lists the sign-up nodes.
bool signupTabApplies(const NodesByType &enabled, const NodesByType &disabled, bool newUser, bool admin);

struct NodesTab
{
    QString type;
    QStringList labelKeys; // the first with a text is the label
};
// The tabs in order: free (or sign-up), regular, vip, and for administrators the other free type.
QList<NodesTab> nodesTabs(bool signupApplies, bool admin);

// The nodes page: a tab per node type, the notice bar, the country button and its dialog,
// the progress bar while the node list loads, and the refreshes when it opens and when the
// country changes.
class NodesPageState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The nodes route's state factory makes the nodes page's state")

    Q_PROPERTY(QString type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(int initialTab READ initialTab NOTIFY typeChanged)
    // Maps with "type" and "label".
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY changed)
    Q_PROPERTY(bool countryButtonVisible READ countryButtonVisible NOTIFY changed)
    Q_PROPERTY(QString noticeText READ noticeText NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)

public:
    struct Collaborators
    {
        NodeList &nodes;
        NodesAccount &account;
        NodesLocale &locale;
        NodesConfig &config;
        PageTours &tours;
        NodesNavigation &navigation;
        NodesDialogs &dialogs;
    };

    explicit NodesPageState(Collaborators collaborators, QObject *parent = nullptr);
    ~NodesPageState() override;

    // Makes the state of a tab's region list; the route's factory gives it.
    using RegionListMaker = std::function<RegionSelectPageState *(QObject *owner)>;
    void setRegionListMaker(RegionListMaker maker) { m_regionLists = std::move(maker); }
    // A tab's region list state, owned by its view; null without a maker.
    Q_INVOKABLE vx::RegionSelectPageState *makeRegionList(QObject *owner);

    QString type() const { return m_type; }
    void setType(const QString &type);
    int initialTab() const { return nodesInitialTab(m_type); }
    QVariantList tabs() const;
    bool countryButtonVisible() const;
    QString noticeText() const;
    bool loading() const { return m_refreshing > 0 || m_nodes.nodeListInFlight(); }
    QString title() const;

    Q_INVOKABLE void openNoticeLink();
    Q_INVOKABLE void showCountryDialog();
    // The page's dependencies changed: a new country reloads the node list.
    void refreshNodesOnCountryChange();

    // The dialog's body: the message split at each {{country}}, the country's name in bold between.
    QString countryDialogBody() const;

Q_SIGNALS:
    void typeChanged();
    void changed();

protected:
    void onStart() override;

private:
    QString firstTranslated(const QStringList &keys) const;
    QCoro::Task<> initPage();
    QCoro::Task<> refreshNodes();
    QCoro::Task<> askCountrySettings();

    NodeList &m_nodes;
    NodesAccount &m_account;
    NodesLocale &m_locale;
    NodesConfig &m_config;
    PageTours &m_tours;
    NodesNavigation &m_navigation;
    NodesDialogs &m_dialogs;
    RegionListMaker m_regionLists;
    QString m_type;
    std::optional<QString> m_seenCountry;
    int m_refreshing = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vx
