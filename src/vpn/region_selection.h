#pragma once

#include "core/page_presence.h"
#include "core/telemetry.h"
#include "vpn/node.h"
#include "vpn/node_probe.h"
#include "vpn/node_service.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace vx {

class TimerSource;
class VpnController;

// Telemetry switch of the report of a region without a server.
inline constexpr const char *kTelemetryNodeErrorRegion = "node_error_region";

// What a region test asks of the signed-in user.
class RegionUser
{
public:
    virtual ~RegionUser() = default;
    virtual bool hasUserRecord() const = 0;
    // The record's plan type; "free" without a record.
    virtual QString planType() const = 0;
    // Starts a refresh of the user with the used traffic and, when given, the node ("name|type").
    virtual void refreshUserForNode(std::optional<QString> node) = 0;
};

// Which offer a refused region leads to.
enum class UpsellOffer { Vip, Svip };

// What an interactive region test shows; the page layer draws it.
class RegionTestUi
{
public:
    virtual ~RegionTestUi() = default;
    // The popup of a plan that does not reach the region's node type.
    virtual void showUpsell(UpsellOffer offer, const QString &planType) = 0;
    // The progress dialog with its cancel button; onCancel runs once when that button closes it.
    // Answers the dialog's handle.
    virtual int openTestDialog(std::function<void()> onCancel) = 0;
    // Closes that dialog only, when it is still open.
    virtual void closeTestDialog(int handle) = 0;
    // The node list page returns to the page beneath it.
    virtual void leaveRegionPage() = 0;
    virtual void showNoServer() = 0;
    virtual void refreshTrayMenu() = 0;
};

// The choice of a node within a region: the user picks a region of a node type, every node of
// it is probed at once, and each second a random node among those that answered becomes the
// selection; the tunnel is started again when it had been running. Runs behind a progress
// dialog when the user taps a region, silently when the client picks a region itself.
class RegionSelection final
{
public:
    struct Options
    {
        std::chrono::milliseconds tick{1000};
        // Steps of a tick waiting for an earlier pick, and the wait after a delayed node's delay.
        std::chrono::milliseconds pickWait{500};
        std::chrono::milliseconds afterDelay{500};
        // The waits after the last probe without a pending node before the test gives up.
        int pendingWaits = 6;
        // An index below count, uniformly; empty: a fresh random generator.
        std::function<int(int count)> randomIndex;
        // What the ticks and waits are timed on; none: the event loop's timers.
        std::shared_ptr<TimerSource> timers;
    };

    RegionSelection(NodeService &nodes, VpnController &vpn, NodeTester &tester, RegionUser &user,
                    RegionTestUi &ui, TelemetryRecorder &reports, PagePresence &pages);
    RegionSelection(NodeService &nodes, VpnController &vpn, NodeTester &tester, RegionUser &user,
                    RegionTestUi &ui, TelemetryRecorder &reports, PagePresence &pages, Options options);
    ~RegionSelection();
    RegionSelection(const RegionSelection &) = delete;
    RegionSelection &operator=(const RegionSelection &) = delete;

    // Tests the region's nodes and selects one; completes once the test has ended or been
    // refused. isMounted: whether the page the test started from is still there (none: it is).
    QCoro::Task<> selectRegion(QString type, QString region, QList<NodePtr> nodes,
                               std::function<bool()> isMounted = {}, bool silent = false);

    // A silent test of the region with the current selection set aside; the set-aside
    // selection comes back (in memory and in store) when the test picks nothing. The node
    // service asks for it through its regionRetestDue signal.
    QCoro::Task<> retestRegionSilently(QString type, QString region, QList<NodePtr> nodes);

    // Whether the plan reaches the node type; the offer to show when it does not.
    static std::optional<UpsellOffer> planRefusal(const QString &type, bool hasUserRecord, const QString &planType);

private:
    struct Test;

    QCoro::Task<> probeNode(std::shared_ptr<Test> test, NodePtr node);
    QCoro::Task<> collectDelayedNode(std::shared_ptr<Test> test, NodePtr node, qint64 delayMs);
    QCoro::Task<> pickTestedNode(std::shared_ptr<Test> test);
    QCoro::Task<> finishRegionSelection(std::shared_ptr<Test> test);
    void failRegionSelection(const std::shared_ptr<Test> &test);
    void cancelTest(const std::shared_ptr<Test> &test);
    // A stop the test made without telling anyone is told once the tunnel stays off.
    void tellStoppedTunnel(const std::shared_ptr<Test> &test);
    int randomIndex(int count) const;

    NodeService &m_nodes;
    VpnController &m_vpn;
    NodeTester &m_tester;
    RegionUser &m_user;
    RegionTestUi &m_ui;
    TelemetryRecorder &m_reports;
    PagePresence &m_pages;
    Options m_options;
    std::shared_ptr<TimerSource> m_timers;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vx
