#pragma once

#include "ui/page_state.h"
#include "screens/shared/nodes_ports.h"
#include "screens/nodes/region_list_model.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

namespace vx {

// Analytics event of a region or node tap.
inline constexpr auto kEventNodeSelect = "node_select";

// One node type's region list: the tiles, rebuilt whenever the nodes, the user or the
// language change, and the tap that tests a region (or, for administrators, one node).
class RegionSelectPageState : public PageState
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The nodes page's state makes the region list's state")

    Q_PROPERTY(QString type READ type WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(vx::RegionListModel *model READ model CONSTANT)

public:
    using Collaborators = RegionPageCollaborators;

    explicit RegionSelectPageState(Collaborators collaborators, QObject *parent = nullptr);
    ~RegionSelectPageState() override;

    QString type() const { return m_type; }
    void setType(const QString &type);
    RegionListModel *model() { return &m_model; }

    // A tap on the tile of a row: a region tile tests the region's nodes, a node tile that node.
    Q_INVOKABLE void tap(int row);
    Q_INVOKABLE QString flagUrl(const QString &code) const { return m_flags.flagUrl(code); }
    Q_INVOKABLE void flagFailed(const QString &code) { m_flags.markFlagFailed(code); }

    void rebuild();

Q_SIGNALS:
    void typeChanged();

protected:
    void onStart() override;

private:
    NodeList &m_nodes;
    NodeChoice &m_choice;
    RegionTester &m_tester;
    FlagImages &m_flags;
    NodesAccount &m_account;
    NodesLocale &m_locale;
    NodesEvents &m_events;
    QString m_type;
    RegionListModel m_model;
};

} // namespace vx
