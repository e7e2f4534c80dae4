#pragma once

#include "support/points_fakes.h"
#include "core/clock.h"
#include "desktop/update_checks.h"
#include "screens/about/about_pages.h"
#include "screens/about/about_ports.h"
#include "screens/settings/settings_pages.h"
#include "screens/settings/settings_ports.h"
#include "screens/share/share_pages.h"

#include "core/async.h"
#include "core/clock.h"

#include <QPointer>

namespace vx {
class BackendSwitch;
class CountryFlagFiles;
class DiagnosticsPanelState;
class DialogHost;
class LocaleModel;
class SnackBarHost;
}

namespace vx::test {

// The diagnostics panel's sources: an administrator or not as the test says, a fixed machine,
// one needle page and the fetch the test gives (none: no hosts).
class FakeDiagnosticsSources final : public DiagnosticsSources
{
public:
    bool admin = false;
    DeviceDescription description{QStringLiteral("device-1"), {}, {}, {}, {}, QStringLiteral("guid-1"),
                                  QVariantMap{{QStringLiteral("model"), QStringLiteral("desk")}}};
    QStringList pages{QStringLiteral("https://needle.test/page")};
    std::function<QCoro::Task<QStringList>(QString page)> fetch;

    // Tells the subscribers that the user's record changed.
    void notifyUserChanged();

    bool isAdminUser() const override { return admin; }
    QMetaObject::Connection onUserChanged(QObject *context, std::function<void()> changed) override;
    DeviceDescription device() const override { return description; }
    QString chosenHost() const override { return QStringLiteral("https://api.test"); }
    QStringList needlePages() const override { return pages; }
    QCoro::Task<QStringList> fetchNeedleHosts(QString page) override;

private:
    QList<QPair<QPointer<QObject>, std::function<void()>>> m_subscribers;
};

// The panel's host lists as the test sets them; a probe answers what probe gives (none: an
// empty answer).
class FakeDiagnosticsHosts final : public DiagnosticsHosts
{
public:
    QList<HostProbeLine> lines;
    QStringList candidates{QStringLiteral("https://api.test")};
    QList<QPair<QString, QStringList>> channels{{QStringLiteral("seo"), {QStringLiteral("https://seo.test")}}};
    QStringList hubs{QStringLiteral("https://hub.test")};
    QStringList needles{QStringLiteral("https://needle.test/default")};
    std::function<QCoro::Task<QVariantMap>(QString host)> probe;

    QList<HostProbeLine> probeLines() const override { return lines; }
    QStringList candidateHosts() const override { return candidates; }
    QList<QPair<QString, QStringList>> channelHubHosts() const override { return channels; }
    QStringList builtInHubHosts() const override { return hubs; }
    QStringList builtInNeedlePages() const override { return needles; }
    QCoro::Task<QVariantMap> probeHost(QString host) override;
};

// The tunnel's version: answered once the test opens answered, with version (an invalid
// value throws, as a channel that fails).
class FakeTunnelVersion final : public TunnelVersionSource
{
public:
    QVariant version = QStringLiteral("core-1.2.3");
    Latch answered;
    int asked = 0;
    // Answers given (or failures thrown).
    int answers = 0;

    QCoro::Task<QVariant> fetchTunnelVersion() override;
};

// Launch parameters as the test sets them.
class FakeLaunchParameters final : public LaunchParameterSource
{
public:
    QList<QPair<QString, QString>> params;
    QList<QPair<QString, QString>> launchParameters() const override { return params; }
};

// A clock whose waits end only when the test says: each tick ends the waits started before it.
class SteppedClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    QCoro::Task<> sleep(std::chrono::milliseconds delay) override;
    // Ends every wait begun so far.
    void tick();
    // The delays of the waits not yet ended.
    QList<std::chrono::milliseconds> pending() const;

private:
    struct Wait
    {
        std::chrono::milliseconds delay;
        std::shared_ptr<Latch> ended;
    };
    QList<Wait> m_waits;
};

// What the about page's panel is shown with.
struct FakeDiagnostics
{
    FakeDiagnosticsSources &sources;
    FakeDiagnosticsHosts &hosts;
    FakeTunnelVersion &tunnel;
    FakeLaunchParameters &launch;
    SteppedClock &clock;
    BackendSwitch &backend;
    DialogHost &dialogs;
    // Texts the panel put on the clipboard.
    QStringList &copied;
};

// What the settings, sharing and about views are shown with in view tests: states over fakes
// that change nothing outside.
class FakeSettingsScreens final : public SharePageMaker, public AboutPageMaker
{
public:
    FakeSettingsScreens(LocaleModel &texts, SnackBarHost &snackBar, const CountryFlagFiles &flags,
                        FakeDiagnostics diagnostics);

    DiagnosticsPanelState *diagnosticsPanel(QObject *owner);

    SettingsPageMaker &settingsPages() { return m_settingsPages; }
    QObject *referAppPage(QObject *owner) override;
    // The points pages' collaborators.
    const SharePagePorts *ports() const override { return &m_shareBundle; }
    QObject *checkInView(QObject *owner) override;
    // What the points pages are shown with.
    PointsFakes &points() { return m_points; }
    QObject *aboutPage(const QVariantMap &args, QObject *owner) override;

private:
    struct Routing final : RoutingModeControl
    {
        bool global = true;
        bool globalMode() const override { return global; }
        void setGlobalMode(bool value) override { global = value; }
        QCoro::Task<> pushRoutingMode() override { co_return; }
        QMetaObject::Connection onChanged(QObject *, std::function<void()>) override { return {}; }
    };
    struct Language final : LanguageChoice
    {
        explicit Language(LocaleModel &texts) : texts(texts) {}
        LocaleModel &texts;
        QString language() const override;
        void changeLanguage(const QString &, std::function<void(const QString &)>) override {}
        QMetaObject::Connection onChanged(QObject *, std::function<void()>) override { return {}; }
    };
    struct Country final : CountryChoiceControl, CountryNameSource
    {
        QString country() const override { return QStringLiteral("DE"); }
        bool isAutoCountry() const override { return true; }
        void setAutoCountry(bool) override {}
        void detectCountry() override {}
        void setCountry(const QString &) override {}
        bool tunnelOn() const override { return false; }
        QList<QMetaObject::Connection> onChanged(QObject *, std::function<void()>) override { return {}; }
        QString nameOf(const QString &code, const QString &) const override { return code; }
        QList<QPair<QString, QString>> countries(const QString &) const override { return {{"DE", "DE"}}; }
    };
    struct Quiet final : PopupCounter, SettingsPrompts, SettingsEvents, UpdateChecks
    {
        int shownCount() const override { return 0; }
        void saveShownCount(int) override {}
        int displayLimit() const override { return 0; }
        QCoro::Task<> explainRoutingMode(bool, std::function<void(bool)>) override { co_return; }
        void explainCountryWhileConnected() override {}
        void showSnackBar(const QString &) override {}
        void dispatchAction(const QString &) override {}
        void showPageTour(const QString &) override {}
        void logEvent(const QString &, const QVariantMap & = {}) override {}
        QCoro::Task<> checkForUpdate(UpdateCheckOptions) override { co_return; }
    };

    LocaleModel &m_texts;
    SnackBarHost &m_snackBar;
    const CountryFlagFiles &m_flags;
    FakeDiagnostics m_diagnostics;
    Routing m_routing;
    Language m_language;
    Country m_country;
    Quiet m_quiet;
    struct SettingsPagesOverFakes final : SettingsPageMaker
    {
        explicit SettingsPagesOverFakes(SettingsPagePorts ports) : bundle(ports) {}
        const SettingsPagePorts bundle;
        const SettingsPagePorts *ports() const override { return &bundle; }
    };
    SettingsPagesOverFakes m_settingsPages;
    PointsFakes m_points;
    const std::function<QString()> m_shareLanguage{[] { return QStringLiteral("en"); }};
    const SharePagePorts m_shareBundle;
    SystemClock m_clock;
};

} // namespace vx::test
