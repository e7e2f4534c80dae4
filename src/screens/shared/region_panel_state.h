#pragma once

#include "ui/page_state.h"
#include "screens/shared/nodes_ports.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vx {

// Badge kind and label key of a selection's node type: "vip" shows the SVIP label, "regular"
// the VIP one, any other type the free one.
QString badgeKindOf(const QString &type);
QString nodeTypeLabelKey(const QString &type);

// The home screen's region panel: the selected region with its flag and type badge, the
// first pick a new user gets without asking, and the way to the nodes page.
class RegionPanelState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The home page's state makes the region panel's state")

    Q_PROPERTY(bool hasRegion READ hasRegion NOTIFY changed)
    Q_PROPERTY(QString regionTitle READ regionTitle NOTIFY changed)
    Q_PROPERTY(QString flagUrl READ flagUrl NOTIFY changed)
    Q_PROPERTY(bool hasType READ hasType NOTIFY changed)
    Q_PROPERTY(QString badgeKind READ badgeKind NOTIFY changed)
    Q_PROPERTY(QString typeLabel READ typeLabel NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString placeholderText READ placeholderText NOTIFY changed)
    Q_PROPERTY(bool showAdminLine READ showAdminLine NOTIFY changed)
    Q_PROPERTY(QString adminLine READ adminLine NOTIFY changed)
    Q_PROPERTY(bool nodeDisabled READ nodeDisabled NOTIFY changed)

public:
    enum class FirstPick { Unset, Running, Done };

    using Collaborators = RegionPageCollaborators;

    explicit RegionPanelState(Collaborators collaborators, QObject *parent = nullptr);
    ~RegionPanelState() override;

    bool hasRegion() const;
    QString regionTitle() const;
    QString flagUrl() const;
    bool hasType() const;
    QString badgeKind() const;
    QString typeLabel() const;
    bool busy() const;
    QString placeholderText() const;
    bool showAdminLine() const;
    QString adminLine() const;
    bool nodeDisabled() const;
    FirstPick firstPick() const { return m_firstPick; }

    // Opens the nodes page on the selection's tab, or the plan's without a selection.
    Q_INVOKABLE void open();
    Q_INVOKABLE void flagFailed();

    // What a build does besides showing: drops a sign-up selection the user no longer may
    // keep, and makes the new user's first pick.
    void update();

Q_SIGNALS:
    void changed();

protected:
    void onStart() override;

private:
    QCoro::Task<> pickFirstRegion(QString type, QString region, QList<NodePtr> nodes);
    QString translated(const QString &key) const;

    NodeList &m_nodes;
    NodeChoice &m_choice;
    RegionTester &m_tester;
    FlagImages &m_flags;
    NodesAccount &m_account;
    NodesLocale &m_locale;
    NodesNavigation &m_navigation;
    // The orders known when the panel was made decide the first pick.
    const bool m_firstOrderEnabled;
    FirstPick m_firstPick = FirstPick::Unset;
    bool m_clearScheduled = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vx
